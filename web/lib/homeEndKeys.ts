/** A key on a text field inside the list is the field's own. */
function isEditable(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && (target.isContentEditable || target.tagName === 'INPUT' || target.tagName === 'TEXTAREA')
}

/**
 * The keydown handler of a list drawn only near the screen: Home and End reach either end through the list itself.
 * The browser's own End scrolls to the end as estimated when the key was pressed, short of it once the rows on the
 * way are drawn and measured taller; the list's own goes on until the end is reached.
 */
export function homeEndKeys(toTop: () => void, toEnd: () => void): (event: KeyboardEvent) => void {
  return (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey || isEditable(event.target)) return
    if (event.key === 'End') toEnd()
    else if (event.key === 'Home') toTop()
    else return
    event.preventDefault()
  }
}
