;(function () {
  'use strict'

  const api = window.paldrix
  if (!api) return
  api.fs = Object.freeze({
    // The text travels as raw UTF-8 bytes; the path and the write options ride in headers.
    writeTextFile(path, text, options = {}) {
      if (path instanceof URL && path.protocol !== 'file:') return Promise.reject(new Error('Must be a file URL.'))
      return api.core.invoke('plugin:fs|write_text_file', new TextEncoder().encode(text), {
        headers: { path: encodeURIComponent(path.toString()), options: JSON.stringify(options) },
      })
    },
  })
})()
