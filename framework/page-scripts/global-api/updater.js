;(function () {
  'use strict'

  const api = window.paldrix
  if (!api) return
  api.updater = Object.freeze({
    check: () => api.core.invoke('plugin:updater|check', {}),
  })
})()
