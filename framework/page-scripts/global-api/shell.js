;(function () {
  'use strict'

  const api = window.paldrix
  if (!api) return
  api.shell = Object.freeze({
    open: (path) => api.core.invoke('plugin:shell|open', { path }),
  })
})()
