import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { BRIDGE_SERIALISATION_KEY, CallbackChannel } from './channel'
import { bridgeSaveDialog, bridgeWriteTextFile } from './files'
import { bridgeOpenUrl } from './shell'
import { bridgeRegisterShortcut, bridgeUnregisterAllShortcuts, type ShortcutEvent } from './shortcut'
import { TestPageBridge } from './testing'
import { Update, bridgeCheckUpdate, bridgeRelaunch, type DownloadEvent } from './updater'
import { getCurrentWindow, WINDOW_RESIZED_EVENT } from './window'

let bridge: TestPageBridge

beforeEach(() => {
  bridge = new TestPageBridge().install()
})

afterEach(() => {
  delete window.paldrixBridge
})

function channelArgument(value: unknown): CallbackChannel<unknown> {
  expect(value).toBeInstanceOf(CallbackChannel)
  return value as CallbackChannel<unknown>
}

const update = (): Update =>
  new Update({ rid: 3, currentVersion: '1.0.6', version: '1.0.7', date: '2025-01-01', body: 'notes', rawJson: {} })

describe('bridge wrappers', () => {
  it('send their commands with the arguments the native side expects', async () => {
    bridge.answers.set('plugin:dialog|save', () => '/home/user/chat.md')
    await bridgeUnregisterAllShortcuts()
    await bridgeRelaunch()
    await bridgeOpenUrl('https://guide.example/setup')
    const path = await bridgeSaveDialog({ defaultPath: 'chat.md', filters: [{ name: 'Markdown files', extensions: ['md'] }] })

    expect(path).toBe('/home/user/chat.md')
    expect(bridge.sent.map(({ command, args }) => [command, args])).toEqual([
      ['plugin:global-shortcut|unregister_all', {}],
      ['plugin:process|restart', {}],
      ['plugin:shell|open', { path: 'https://guide.example/setup' }],
      ['plugin:dialog|save', { options: { defaultPath: 'chat.md', filters: [{ name: 'Markdown files', extensions: ['md'] }] } }],
    ])
  })

  it('answers null when the save dialog is cancelled', async () => {
    bridge.answers.set('plugin:dialog|save', () => undefined)
    expect(await bridgeSaveDialog({})).toBeNull()
  })

  it('registers a shortcut with a list and a channel that reaches the handler', async () => {
    const presses: ShortcutEvent[] = []
    await bridgeRegisterShortcut('CommandOrControl+K', (event) => presses.push(event))
    const [{ command, args }] = bridge.sent
    const { shortcuts, handler } = args as { shortcuts: string[]; handler: unknown }
    expect(command).toBe('plugin:global-shortcut|register')
    expect(shortcuts).toEqual(['CommandOrControl+K'])
    const channel = channelArgument(handler)
    bridge.deliver(channel.id, { index: 0, message: { shortcut: 'CommandOrControl+K', id: 1, state: 'Pressed' } })
    expect(presses).toEqual([{ shortcut: 'CommandOrControl+K', id: 1, state: 'Pressed' }])
  })

  it('writes text as raw UTF-8 with the path and options headers', async () => {
    await bridgeWriteTextFile('/tmp/对话 1.md', 'héllo 你好')
    const [{ command, args, options }] = bridge.sent
    expect(command).toBe('plugin:fs|write_text_file')
    expect(new TextDecoder().decode(args as Uint8Array)).toBe('héllo 你好')
    expect(options).toEqual({ headers: { path: encodeURIComponent('/tmp/对话 1.md'), options: '{}' } })
  })

  it('refuses a non-file URL before sending anything', async () => {
    await expect(bridgeWriteTextFile(new URL('https://example.com/a.md'), 'x')).rejects.toThrow('Must be a file URL.')
    await bridgeWriteTextFile(new URL('file:///tmp/a.md'), 'x')
    expect(bridge.sent.map(({ options }) => options?.headers?.path)).toEqual([encodeURIComponent('file:///tmp/a.md')])
  })
})

describe('Update', () => {
  it('is null when the feed offers nothing, else carries the answer', async () => {
    expect(await bridgeCheckUpdate()).toBeNull()
    bridge.answers.set('plugin:updater|check', () => ({ rid: 9, currentVersion: '1.0.6', version: '1.0.7', rawJson: {} }))
    const found = await bridgeCheckUpdate()
    expect(found).toMatchObject({ rid: 9, available: true, version: '1.0.7', packageRid: undefined })
  })

  it('refuses to install before a download and sends nothing', async () => {
    await expect(update().install()).rejects.toThrow('Update.install called before Update.download')
    expect(bridge.sent).toEqual([])
  })

  it('downloads with progress on a channel, installs with both ids, then forgets the package', async () => {
    bridge.answers.set('plugin:updater|download', () => 42)
    const target = update()
    const events: DownloadEvent[] = []
    await target.download((event) => events.push(event))
    const downloadArgs = bridge.sent[0].args as { onEvent: unknown; rid: number }
    expect(downloadArgs.rid).toBe(3)
    const channel = channelArgument(downloadArgs.onEvent)
    expect(channel[BRIDGE_SERIALISATION_KEY]()).toBe(`__CHANNEL__:${channel.id}`)
    bridge.deliver(channel.id, { index: 0, message: { event: 'Started', data: { contentLength: 10 } } })
    bridge.deliver(channel.id, { index: 1, message: { event: 'Finished' } })
    expect(events.map(({ event }) => event)).toEqual(['Started', 'Finished'])

    await target.install()
    expect(bridge.sent[1]).toMatchObject({ command: 'plugin:updater|install', args: { updateRid: 3, bytesRid: 42 } })
    expect(target.packageRid).toBeUndefined()
    await expect(target.install()).rejects.toThrow('Update.install called before Update.download')
  })
})

describe('current window handle', () => {
  it('addresses every operation to its own label', async () => {
    bridge.metadata = { currentWindow: { label: 'main' }, currentWebview: { windowLabel: 'main', label: 'main' } }
    bridge.answers.set('plugin:window|is_visible', () => true)
    const window = getCurrentWindow()
    expect(await window.isVisible()).toBe(true)
    await window.hide()
    await window.show()
    await window.setFocus()
    await window.unminimize()
    await window.isFullscreen()
    expect(bridge.sent.map(({ command, args }) => [command, args])).toEqual(
      ['is_visible', 'hide', 'show', 'set_focus', 'unminimize', 'is_fullscreen'].map((name) => [
        `plugin:window|${name}`,
        { label: 'main' },
      ]),
    )
  })

  it('subscribes to its resize event and ends the subscription', async () => {
    bridge.answers.set('plugin:event|listen', () => 5)
    const sizes: unknown[] = []
    const unlisten = await getCurrentWindow().onResized((event) => sizes.push(event.payload))
    const { args } = bridge.sent[0]
    const { handler, ...rest } = args as { handler: number }
    expect(rest).toEqual({ event: WINDOW_RESIZED_EVENT, target: { kind: 'Window', label: 'main' } })
    bridge.deliver(handler, { event: WINDOW_RESIZED_EVENT, id: 5, payload: { width: 1600, height: 1200 } })
    bridge.deliver(handler, { event: WINDOW_RESIZED_EVENT, id: 5, payload: { width: 800, height: 600 } })
    expect(sizes).toEqual([{ width: 1600, height: 1200 }, { width: 800, height: 600 }])

    await unlisten()
    expect(bridge.callbacks.has(handler)).toBe(false)
    expect(bridge.sent[1]).toMatchObject({ command: 'plugin:event|unlisten', args: { event: WINDOW_RESIZED_EVENT, eventId: 5 } })
  })

  it('forgets the handler when the subscription is refused', async () => {
    bridge.answers.set('plugin:event|listen', () => Promise.reject(new Error('Command plugin:event|listen not allowed by ACL')))
    await expect(getCurrentWindow().onResized(() => {})).rejects.toThrow('not allowed by ACL')
    expect(bridge.callbacks.size).toBe(0)
  })
})

describe('outside the desktop shell', () => {
  it('fails every wrapper at once', async () => {
    delete window.paldrixBridge
    await expect(bridgeRelaunch()).rejects.toThrow('The native bridge is not available in this page')
  })
})
