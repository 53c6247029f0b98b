;(function () {
  'use strict'

  const api = window.paldrix
  if (!api) return
  const invoke = (command, args) => api.core.invoke(`plugin:dialog|${command}`, args)
  api.dialog = Object.freeze({
    save: (options = {}) => invoke('save', { options }),
    open: (options = {}) => invoke('open', { options }),
    message: (message, options = {}) => invoke('message', { ...options, message: String(message) }),
    ask: (message, options = {}) => invoke('ask', { ...options, message: String(message) }),
    confirm: (message, options = {}) => invoke('confirm', { ...options, message: String(message) }),
  })
})()
