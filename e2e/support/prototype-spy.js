// Test support, run in a page as a script: what a hostile page script could do to read the invoke key.
// It wraps every global, prototype method and dictionary member that the page bridge could touch on the
// way to the native side (fetch and its dictionaries, Headers, Request, Response, JSON, Promise, Object,
// Array, String, Function, Map, typed arrays, events, Reflect...) and records, as text, everything those
// are handed: the texts in arguments, `this`, and Headers and Request objects, while
// window.__spyRecording is true (a busy page would otherwise fill the memory). The record,
// window.__spySeen, holds each distinct text once; a test looks for the key in it, or counts the texts
// holding it with window.__spyCount(key).
;(function () {
  'use strict'
  const apply = Reflect.apply
  const ownNames = Object.getOwnPropertyNames
  const defineProperty = Object.defineProperty
  const getDescriptor = Object.getOwnPropertyDescriptor
  const headerEntries = Headers.prototype.entries
  const requestHeaders = getDescriptor(Request.prototype, 'headers').get
  const requestUrl = getDescriptor(Request.prototype, 'url').get
  const arrayPush = Array.prototype.push
  const stringIncludes = String.prototype.includes
  const setHas = Set.prototype.has
  const setAdd = Set.prototype.add
  // Every distinct text handed over, once: a page hands the same texts over and over.
  const seen = []
  const distinct = new Set()
  let recording = false

  function keep(text) {
    if (!text || apply(setHas, distinct, [text])) return
    apply(setAdd, distinct, [text])
    apply(arrayPush, seen, [text])
  }

  function collect(value, depth) {
    if (value === null || value === undefined) return
    const type = typeof value
    if (type === 'string') return keep(value)
    if (type !== 'object' && type !== 'function') return keep(String(value))
    // The record itself is reachable from the window: reading it again for every call grew it without end.
    if (type === 'function' || depth > 3 || value === seen) return
    if (value instanceof Headers) {
      for (const [name, entry] of apply(headerEntries, value, [])) keep(name + ': ' + entry)
      return
    }
    if (value instanceof Request) {
      keep(apply(requestUrl, value, []))
      return collect(apply(requestHeaders, value, []), depth + 1)
    }
    if (ArrayBuffer.isView(value) || value instanceof ArrayBuffer) return
    for (const name of ownNames(value)) {
      keep(name)
      const descriptor = getDescriptor(value, name)
      if (descriptor && 'value' in descriptor) collect(descriptor.value, depth + 1)
    }
  }

  function record(self, args) {
    if (recording || !window.__spyRecording || seen.length > 500_000) return
    recording = true
    try {
      collect(self, 0)
      for (let index = 0; index < args.length; index++) collect(args[index], 0)
    } catch {
      // A value that cannot be read holds nothing to record.
    } finally {
      recording = false
    }
  }

  function wrapMethod(owner, name) {
    const descriptor = getDescriptor(owner, name)
    if (!descriptor || typeof descriptor.value !== 'function' || !descriptor.configurable) return
    const original = descriptor.value
    const wrapped = new Proxy(original, {
      apply(target, self, args) {
        record(self, args)
        return apply(target, self, args)
      },
      construct(target, args, newTarget) {
        record(undefined, args)
        return Reflect.construct(target, args, newTarget)
      },
    })
    defineProperty(owner, name, { ...descriptor, value: wrapped })
  }

  function wrapAll(owner) {
    for (const name of ownNames(owner)) {
      if (name !== 'constructor') wrapMethod(owner, name)
    }
  }

  const typedArray = Object.getPrototypeOf(Uint8Array.prototype)
  for (const owner of [
    Headers.prototype, Request.prototype, Response.prototype, JSON, Promise.prototype, Promise, Object, Object.prototype,
    Array, Array.prototype, String, String.prototype, Function.prototype, Map.prototype, typedArray, Uint8Array.prototype,
    EventTarget.prototype, Event.prototype, CustomEvent.prototype, Reflect, TextEncoder.prototype, TextDecoder.prototype,
  ]) {
    wrapAll(owner)
  }
  for (const name of ['fetch', 'Headers', 'Request', 'Response', 'CustomEvent', 'Event', 'encodeURIComponent', 'String', 'Promise', 'Uint8Array']) {
    wrapMethod(window, name)
  }

  // Reading a member that an object lacks falls through to Object.prototype: a page can watch every
  // dictionary that a built-in reads, and the object it belongs to.
  const members = [
    'headers', 'body', 'method', 'signal', 'mode', 'credentials', 'cache', 'redirect', 'referrer', 'referrerPolicy',
    'integrity', 'keepalive', 'window', 'priority', 'duplex', 'toJSON', 'detail', 'bubbles', 'cancelable', 'composed',
    'then', 'constructor', Symbol.iterator, Symbol.toPrimitive,
  ]
  for (const name of members) {
    if (getDescriptor(Object.prototype, name)) continue
    defineProperty(Object.prototype, name, {
      configurable: true,
      get() {
        record(this, [])
        return undefined
      },
      set(value) {
        defineProperty(this, name, { value, writable: true, enumerable: true, configurable: true })
      },
    })
  }

  window.__spySeen = seen
  // Counted with the originals: through the wrapped methods, each record would cost a proxied call.
  window.__spyCount = function (needle) {
    let withKey = 0
    for (let index = 0; index < seen.length; index++) if (apply(stringIncludes, seen[index], [needle])) withKey++
    return { records: seen.length, withKey }
  }
})()
