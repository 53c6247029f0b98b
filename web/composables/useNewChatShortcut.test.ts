import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import { captureConsole } from '@/services/testDatabases'
import { flush, mountComposable } from '@/tests/withProviders'
import { useNewChatShortcut } from './useNewChatShortcut'

let router: Router
let unmount: (() => void) | undefined

const page = `
  <div id="plain">plain text</div>
  <div class="editarea-input-container-border"><textarea id="edit-area">typed</textarea></div>
  <input id="search" />
  <textarea id="other-textarea"></textarea>
  <div contenteditable="true"><span id="inside-editable">x</span></div>
  <div id="textbox" role="textbox"></div>
  <div role="dialog"><button id="in-dialog">ok</button></div>
  <div class="n-modal"><div id="in-modal"></div></div>
  <div role="menu"><div id="in-menu"></div></div>
`

async function setUp(platform = 'Linux x86_64') {
  Object.defineProperty(window.navigator, 'platform', { value: platform, configurable: true })
  const pinia = createPinia()
  setActivePinia(pinia)
  router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/', name: 'Layout', component: { template: '<div />' } },
      { path: '/chat/:uuid', name: 'Chat', component: { template: '<div />' } },
    ],
  })
  await router.push('/chat/abc')
  const mounted = mountComposable(() => useNewChatShortcut(), [pinia, router])
  unmount = () => mounted.wrapper.unmount()
  document.body.insertAdjacentHTML('beforeend', page)
  document.addEventListener('keydown', mounted.value.handleKeyDown)
  return mounted.value
}

async function press(targetId: string, init: KeyboardEventInit): Promise<string> {
  const target = document.getElementById(targetId) as HTMLElement
  target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }))
  await flush()
  return router.currentRoute.value.fullPath
}

beforeEach(() => {
  document.body.innerHTML = ''
  captureConsole('log')
})

afterEach(async () => {
  // A navigation the last key started still logs its end; let it finish while the console is captured.
  await flush()
  unmount?.()
  window.getSelection()?.removeAllRanges()
  vi.restoreAllMocks()
})

describe('new-conversation key', () => {
  it.each([
    { name: 'Ctrl+N on the page', target: 'plain', init: { key: 'n', ctrlKey: true }, opens: true },
    { name: 'Ctrl+Shift+N', target: 'plain', init: { key: 'N', ctrlKey: true, shiftKey: true }, opens: false },
    { name: 'Ctrl+Alt+N', target: 'plain', init: { key: 'n', ctrlKey: true, altKey: true }, opens: false },
    { name: 'N alone', target: 'plain', init: { key: 'n' }, opens: false },
    { name: 'Cmd+N off a Mac', target: 'plain', init: { key: 'n', metaKey: true }, opens: false },
    { name: 'Ctrl+N in the message box', target: 'edit-area', init: { key: 'n', ctrlKey: true }, opens: true },
    { name: 'Ctrl+N in another input', target: 'search', init: { key: 'n', ctrlKey: true }, opens: false },
    { name: 'Ctrl+N in another textarea', target: 'other-textarea', init: { key: 'n', ctrlKey: true }, opens: false },
    { name: 'Ctrl+N in editable content', target: 'inside-editable', init: { key: 'n', ctrlKey: true }, opens: false },
    { name: 'Ctrl+N on a text box role', target: 'textbox', init: { key: 'n', ctrlKey: true }, opens: false },
    { name: 'Ctrl+N in a dialog', target: 'in-dialog', init: { key: 'n', ctrlKey: true }, opens: false },
    { name: 'Ctrl+N in a modal', target: 'in-modal', init: { key: 'n', ctrlKey: true }, opens: false },
    { name: 'Ctrl+N in a menu', target: 'in-menu', init: { key: 'n', ctrlKey: true }, opens: false },
  ])('$name: opens the draft page is $opens', async ({ target, init, opens }) => {
    await setUp()
    expect(await press(target, init)).toBe(opens ? '/' : '/chat/abc')
  })

  it('takes Command, not Ctrl, on a Mac platform', async () => {
    await setUp('MacIntel')
    expect(await press('plain', { key: 'n', ctrlKey: true })).toBe('/chat/abc')
    expect(await press('plain', { key: 'n', metaKey: true })).toBe('/')
  })

  it('is left alone while text on the page is selected', async () => {
    await setUp()
    const range = document.createRange()
    range.selectNodeContents(document.getElementById('plain') as HTMLElement)
    window.getSelection()?.addRange(range)
    expect(await press('plain', { key: 'n', ctrlKey: true })).toBe('/chat/abc')
  })

  it('is left alone while text in the message box is selected', async () => {
    await setUp()
    const box = document.getElementById('edit-area') as HTMLTextAreaElement
    box.setSelectionRange(0, 5)
    expect(await press('edit-area', { key: 'n', ctrlKey: true })).toBe('/chat/abc')
    box.setSelectionRange(5, 5)
    expect(await press('edit-area', { key: 'n', ctrlKey: true })).toBe('/')
  })

  it('takes the key away from the browser only when it acts', async () => {
    await setUp()
    const target = document.getElementById('search') as HTMLElement
    const ignored = new KeyboardEvent('keydown', { key: 'n', ctrlKey: true, bubbles: true, cancelable: true })
    target.dispatchEvent(ignored)
    expect(ignored.defaultPrevented).toBe(false)
    const taken = new KeyboardEvent('keydown', { key: 'n', ctrlKey: true, bubbles: true, cancelable: true })
    document.getElementById('plain')?.dispatchEvent(taken)
    expect(taken.defaultPrevented).toBe(true)
  })
})
