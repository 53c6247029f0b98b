;(function () {
  'use strict'

  const api = window.paldrix
  if (!api) return
  const invoke = (command, args) => api.core.invoke(`plugin:http|${command}`, args)
  api.http = Object.freeze({
    fetch: (clientConfig) => invoke('fetch', { clientConfig }),
    send: (rid) => invoke('fetch_send', { rid }),
    readBody: (rid) => invoke('fetch_read_body', { rid }),
    cancel: (rid) => invoke('fetch_cancel', { rid }),
  })
})()
