// The page bridge object, installed first in every top-level page before any other script runs.
// Per-run values arrive by textual substitution at install time; each placeholder is replaced by a
// JSON string literal (quotes included). See CONTRACT.md.
;(function () {
  'use strict'

  const INVOKE_KEY = __PALDRIX_INVOKE_KEY__
  const ENDPOINT_BASE = __PALDRIX_ENDPOINT_BASE__
  const WINDOW_LABEL = __PALDRIX_WINDOW_LABEL__
  const WEBVIEW_LABEL = __PALDRIX_WEBVIEW_LABEL__

  const SERIALISATION_KEY = Symbol.for('paldrix.bridge.serialise')
  const CHANNEL_FETCH_COMMAND = 'plugin:__CHANNEL__|fetch'
  const HEADER = Object.freeze({
    callback: 'Paldrix-Callback',
    error: 'Paldrix-Error',
    invokeKey: 'Paldrix-Invoke-Key',
    response: 'Paldrix-Response',
    channelId: 'Paldrix-Channel-Id',
  })

  // The name of the event that carries a message to the message relay, which runs in a script world of
  // its own where no page script can reach the message handler.
  const RELAY_EVENT = 'paldrix-ipc-message'

  // Taken now, before any page script runs. The invoke key goes only into objects without a prototype
  // and only through these originals, so that no page script that replaces or wraps a global, or patches
  // a prototype (Headers, Object, JSON, String, Array, Event...), ever sees it.
  const postRequest = window.fetch.bind(window)
  const applyFunction = Reflect.apply
  const createObject = Object.create
  const ownKeys = Object.keys
  const stringify = JSON.stringify
  const parseJson = JSON.parse
  const encodeComponent = encodeURIComponent
  const toLowerCase = String.prototype.toLowerCase
  const CustomEventOfThisPage = window.CustomEvent
  const dispatchEvent = EventTarget.prototype.dispatchEvent
  const pageDocument = window.document

  /** A plain record that inherits nothing, so that reading a missing member runs no page code. */
  function record(entries) {
    const made = createObject(null)
    const names = ownKeys(entries)
    for (let index = 0; index < names.length; index++) made[names[index]] = entries[names[index]]
    return made
  }

  const callbacks = new Map()

  function newCallbackId() {
    const ids = new Uint32Array(1)
    do {
      window.crypto.getRandomValues(ids)
    } while (callbacks.has(ids[0]))
    return ids[0]
  }

  function registerCallback(callback, once) {
    const id = newCallbackId()
    callbacks.set(id, { callback, once: once === true })
    return id
  }

  function unregisterCallback(id) {
    callbacks.delete(id)
  }

  // The native side's single way back into the page: it runs this with a callback id and a JSON value.
  function deliver(id, value) {
    const entry = callbacks.get(id)
    if (!entry) {
      console.warn(`[paldrixBridge] No callback is registered under the id ${id}; the answer is dropped.`)
      return false
    }
    if (entry.once) callbacks.delete(id)
    entry.callback(value)
    return true
  }

  // Tags rather than instanceof, so that values made in another frame are recognised too.
  const isMap = (value) => Object.prototype.toString.call(value) === '[object Map]'
  const isArrayBuffer = (value) => Object.prototype.toString.call(value) === '[object ArrayBuffer]'

  function isRawBytes(payload) {
    return isArrayBuffer(payload) || ArrayBuffer.isView(payload) || Array.isArray(payload)
  }

  function toBytes(payload) {
    if (isArrayBuffer(payload) || Array.isArray(payload)) return new Uint8Array(payload)
    return new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength)
  }

  // Maps travel as plain objects, bytes as arrays of numbers, and objects that know how to travel
  // (callback channels) as the result of their serialisation method.
  function toBridgeValue(_key, value) {
    if (value === null || typeof value !== 'object') return value
    if (typeof value[SERIALISATION_KEY] === 'function') return value[SERIALISATION_KEY]()
    if (isMap(value)) return Object.fromEntries(value)
    if (isArrayBuffer(value)) return Array.from(new Uint8Array(value))
    if (ArrayBuffer.isView(value)) return Array.from(toBytes(value))
    return value
  }

  function encodePayload(payload) {
    if (isRawBytes(payload)) return { contentType: 'application/octet-stream', body: toBytes(payload) }
    return { contentType: 'application/json', body: stringify(payload === undefined ? {} : payload, toBridgeValue) }
  }

  async function readAnswer(response) {
    const contentType = (response.headers.get('Content-Type') || '').split(';')[0].trim()
    if (contentType === 'application/json') return response.json()
    if (contentType === 'text/plain') return response.text()
    return response.arrayBuffer()
  }

  // Once the command endpoint has failed, every later message goes through the script message handler.
  let endpointBlocked = false

  // The relay adds the invoke key and the sending document's origin; it marks the event as taken, and an
  // event that nobody took means there is no native side to reach.
  function postToMessageRelay(message, encoded) {
    const text = stringify(
      record({
        cmd: message.cmd,
        callback: message.callback,
        error: message.error,
        contentType: encoded.contentType,
        payload: encoded.contentType === 'application/json' ? parseJson(encoded.body) : Array.from(encoded.body),
        headers: message.headers,
        endpointBlocked: true,
      }),
    )
    const event = new CustomEventOfThisPage(RELAY_EVENT, record({ detail: text, cancelable: true }))
    if (applyFunction(dispatchEvent, pageDocument, [event])) {
      deliver(message.error, 'The command bridge is not reachable from this page')
    }
  }

  // Set by the bridge alone: a caller header of the same name, in any letter case, is dropped.
  const BRIDGE_HEADER_NAMES = ['content-type', 'paldrix-callback', 'paldrix-error', 'paldrix-invoke-key']

  function isBridgeHeader(name) {
    const lowered = applyFunction(toLowerCase, name, [])
    for (let index = 0; index < BRIDGE_HEADER_NAMES.length; index++) {
      if (BRIDGE_HEADER_NAMES[index] === lowered) return true
    }
    return false
  }

  // The caller's headers, then the bridge's own.
  function requestHeaders(message, contentType) {
    const headers = createObject(null)
    const names = ownKeys(message.headers)
    for (let index = 0; index < names.length; index++) {
      const name = names[index]
      if (!isBridgeHeader(name)) headers[name] = '' + message.headers[name]
    }
    headers['Content-Type'] = contentType
    headers[HEADER.callback] = '' + message.callback
    headers[HEADER.error] = '' + message.error
    headers[HEADER.invokeKey] = INVOKE_KEY
    return headers
  }

  async function send(message) {
    let encoded
    try {
      encoded = encodePayload(message.payload)
    } catch (error) {
      deliver(message.error, `The arguments of ${message.cmd} cannot be sent: ${error}`)
      return
    }
    if (endpointBlocked) {
      postToMessageRelay(message, encoded)
      return
    }
    const init = record({ method: 'POST', body: encoded.body, headers: requestHeaders(message, encoded.contentType) })
    let response
    try {
      response = await postRequest(ENDPOINT_BASE + encodeComponent(message.cmd), init)
    } catch (error) {
      console.warn('[paldrixBridge] The command endpoint cannot be reached; using the script message handler from now on.', error)
      endpointBlocked = true
      postToMessageRelay(message, encoded)
      return
    }
    const succeeded = response.headers.get(HEADER.response) === 'ok'
    let answer
    try {
      answer = await readAnswer(response)
    } catch (error) {
      deliver(message.error, `The answer to ${message.cmd} cannot be read: ${error}`)
      return
    }
    deliver(succeeded ? message.callback : message.error, answer)
  }

  function invoke(cmd, args, options) {
    return new Promise((resolve, reject) => {
      // Whichever of the two one-shot callbacks runs first also forgets the other.
      const callback = registerCallback((value) => {
        unregisterCallback(error)
        resolve(value)
      }, true)
      const error = registerCallback((value) => {
        unregisterCallback(callback)
        reject(value)
      }, true)
      const headers = (options && options.headers) || {}
      void send({ cmd, callback, error, payload: args === undefined ? {} : args, headers })
    })
  }

  // A channel message too large to be passed in a script waits on the native side; the native side runs this
  // so that the page collects it and hands it to the channel as if it had been delivered directly.
  function fetchChannelMessage(channelId, index, messageId) {
    invoke(CHANNEL_FETCH_COMMAND, {}, { headers: { [HEADER.channelId]: String(messageId) } }).then(
      (message) => deliver(channelId, { index, message }),
      (error) => console.error(`[paldrixBridge] Collecting message ${index} of channel ${channelId} failed:`, error),
    )
  }

  Object.defineProperty(window, 'paldrixBridge', {
    value: Object.freeze({
      invoke,
      registerCallback,
      unregisterCallback,
      metadata: Object.freeze({
        currentWindow: Object.freeze({ label: WINDOW_LABEL }),
        currentWebview: Object.freeze({ windowLabel: WINDOW_LABEL, label: WEBVIEW_LABEL }),
      }),
      __deliver: deliver,
      __fetchChannelMessage: fetchChannelMessage,
    }),
    enumerable: false,
    writable: false,
    configurable: false,
  })
})()
