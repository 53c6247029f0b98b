;(function () {
  'use strict'

  const api = window.paldrix
  if (!api) return
  const invoke = (command, args) => api.core.invoke(`plugin:global-shortcut|${command}`, args)
  const asList = (shortcuts) => (typeof shortcuts === 'string' ? [shortcuts] : shortcuts)
  api.globalShortcut = Object.freeze({
    isRegistered: (shortcut) => invoke('is_registered', { shortcut }),
    unregister: (shortcuts) => invoke('unregister', { shortcuts: asList(shortcuts) }),
    unregisterAll: () => invoke('unregister_all', {}),
  })
})()
