// The window group's drag-region handler: pressing an element that carries the drag-region attribute moves
// the window; the second press of a double click maximises or restores it.
;(function () {
  'use strict'

  const ATTRIBUTE = 'data-paldrix-drag-region'
  const COMMAND_BY_CLICK_COUNT = { 1: 'plugin:window|start_dragging', 2: 'plugin:window|internal_toggle_maximize' }

  document.addEventListener('mousedown', (event) => {
    const element = event.target
    // Only the pressed element itself counts, so the page marks every empty area that should drag.
    if (!(element instanceof Element) || !element.hasAttribute(ATTRIBUTE)) return
    if (element.getAttribute(ATTRIBUTE) === 'false' || event.button !== 0) return
    const command = COMMAND_BY_CLICK_COUNT[event.detail]
    if (!command) return
    event.preventDefault()
    event.stopImmediatePropagation()
    void window.paldrixBridge.invoke(command)
  })
})()
