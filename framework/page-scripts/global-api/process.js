;(function () {
  'use strict'

  const api = window.paldrix
  if (!api) return
  api.process = Object.freeze({
    exit: (code = 0) => api.core.invoke('plugin:process|exit', { code }),
    relaunch: () => api.core.invoke('plugin:process|restart', {}),
  })
})()
