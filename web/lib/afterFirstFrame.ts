/**
 * Runs the task once the next frame has been painted: a callback of the frame runs just before its painting,
 * and a task queued from there runs after it. A hidden page paints no frame, so there the task only waits for
 * the work already queued.
 */
export function afterFirstFrame(task: () => void): void {
  if (document.visibilityState === 'hidden') {
    setTimeout(task, 0)
    return
  }
  requestAnimationFrame(() => setTimeout(task, 0))
}
