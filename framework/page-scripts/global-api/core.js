// The global API object. Its presence tells the page that it runs inside the desktop shell; the plug-ins'
// global API scripts that follow add one member each.
;(function () {
  'use strict'

  const bridge = window.paldrixBridge
  Object.defineProperty(window, 'paldrix', {
    value: {
      core: Object.freeze({
        invoke: (command, args, options) => bridge.invoke(command, args, options),
      }),
    },
    enumerable: false,
    writable: false,
    configurable: false,
  })
})()
