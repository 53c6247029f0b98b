/**
 * Resolves on the event loop's next turn, after whatever else waits (input, painting): a message to the page
 * itself, which, unlike a repeated timer, is never held back.
 */
export function nextTurn(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel()
    channel.port1.onmessage = () => {
      channel.port1.close()
      resolve()
    }
    channel.port2.postMessage(null)
  })
}
