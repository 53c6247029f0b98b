// The shell plug-in's link script: a link that would open a new window opens with the system's default
// handler for its scheme instead, and the web view stays where it is.
;(function () {
  'use strict'

  const OUTSIDE_PREFIXES = ['http://', 'https://', 'mailto:', 'tel:']

  function onClick(event) {
    const anchor = event.target instanceof Element ? event.target.closest('a') : null
    if (!anchor) return
    const address = anchor.href
    if (!address || anchor.target !== '_blank') return
    if (!OUTSIDE_PREFIXES.some((prefix) => address.startsWith(prefix))) return
    event.preventDefault()
    void window.paldrixBridge.invoke('plugin:shell|open', { path: address })
  }

  function setUp() {
    const body = document.querySelector('body')
    if (body) body.addEventListener('click', onClick)
  }

  if (document.readyState === 'complete' || document.readyState === 'interactive') setUp()
  else window.addEventListener('DOMContentLoaded', setUp, true)
})()
