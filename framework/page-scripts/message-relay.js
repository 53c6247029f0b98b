// The message relay, installed at document start in the top frame only, in a script world of its own:
// page scripts cannot see the script message handler or this code. It hands on the bridge's messages
// with the invoke key and the origin of the document that sent them, which no page script can change
// here. Per-run values arrive by textual substitution at install time (see CONTRACT.md).
;(function () {
  'use strict'

  const INVOKE_KEY = __PALDRIX_INVOKE_KEY__
  const RELAY_EVENT = 'paldrix-ipc-message'
  const handler = window.webkit.messageHandlers.paldrixIpc

  window.document.addEventListener(RELAY_EVENT, (event) => {
    if (typeof event.detail !== 'string') return
    // Taken: the bridge learns that the native side heard it.
    event.preventDefault()
    handler.postMessage(JSON.stringify({ origin: window.location.origin, invokeKey: INVOKE_KEY, message: event.detail }))
  })
})()
