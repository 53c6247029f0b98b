// The dialog plug-in's script: the page's alert and confirm become native dialogs.
;(function () {
  'use strict'

  // Like the originals, both take the message's text; a missing message has none and fails before sending.
  window.alert = function alert(message) {
    const text = message.toString()
    void window.paldrixBridge.invoke('plugin:dialog|message', { message: text })
  }

  // A native box cannot block the page, so confirm answers a promise of the user's decision.
  window.confirm = async function confirm(message) {
    const text = message.toString()
    return window.paldrixBridge.invoke('plugin:dialog|confirm', { message: text })
  }
})()
