/**
 * A click into a field can overtake keystrokes typed before it: the web view (WebKitGTK) hands keys to the page
 * one at a time and a click at once, so a quick typist's last keys land in the field just clicked. Such a key
 * still carries the time it was pressed, which is earlier than the click's; it is handed back to the field it
 * was typed for instead of being typed here.
 */
export function useKeysTypedBeforeClick(handBack: (event: KeyboardEvent) => void) {
  let clickedAt = Number.NEGATIVE_INFINITY

  function pointerDown(event: PointerEvent): void {
    clickedAt = event.timeStamp
  }

  function keyDown(event: KeyboardEvent): void {
    if (event.timeStamp >= clickedAt || event.isComposing) return
    event.preventDefault()
    handBack(event)
  }

  return { pointerDown, keyDown }
}
