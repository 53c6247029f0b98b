import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { BRIDGE_SERIALISATION_KEY, CallbackChannel } from './channel'
import { TestPageBridge } from './testing'

let bridge: TestPageBridge

beforeEach(() => {
  bridge = new TestPageBridge().install()
})

afterEach(() => {
  delete window.paldrixBridge
})

function openChannel(): { channel: CallbackChannel<string>; received: string[] } {
  const received: string[] = []
  const channel = new CallbackChannel<string>((message) => received.push(message))
  return { channel, received }
}

describe('CallbackChannel', () => {
  it('delivers out-of-order messages in index order and forgets its id at the end', () => {
    const { channel, received } = openChannel()
    bridge.deliver(channel.id, { index: 1, message: 'second' })
    expect(received).toEqual([])
    bridge.deliver(channel.id, { index: 0, message: 'first' })
    expect(received).toEqual(['first', 'second'])
    expect(bridge.callbacks.has(channel.id)).toBe(true)
    bridge.deliver(channel.id, { index: 2, end: true })
    expect(bridge.callbacks.has(channel.id)).toBe(false)
    expect(bridge.deliver(channel.id, { index: 3, message: 'late' })).toBe(false)
    expect(received).toEqual(['first', 'second'])
  })

  it('lets the last message through after an early end marker, then ends', () => {
    const { channel, received } = openChannel()
    bridge.deliver(channel.id, { index: 0, message: 'a' })
    bridge.deliver(channel.id, { index: 2, end: true })
    expect(bridge.callbacks.has(channel.id)).toBe(true)
    bridge.deliver(channel.id, { index: 1, message: 'b' })
    expect(received).toEqual(['a', 'b'])
    expect(bridge.callbacks.has(channel.id)).toBe(false)
  })

  it('ends at once on an end marker that is next in order, and ignores repeated indexes', () => {
    const { channel, received } = openChannel()
    bridge.deliver(channel.id, { index: 0, message: 'only' })
    bridge.deliver(channel.id, { index: 0, message: 'repeat' })
    bridge.deliver(channel.id, { index: 1, end: true })
    expect(received).toEqual(['only'])
    expect(bridge.callbacks.has(channel.id)).toBe(false)
  })

  it('uses a handler set after creation and travels as its channel text', () => {
    const channel = new CallbackChannel<number>()
    const received: number[] = []
    channel.onmessage = (message) => received.push(message)
    bridge.deliver(channel.id, { index: 0, message: 7 })
    expect(received).toEqual([7])
    expect(channel[BRIDGE_SERIALISATION_KEY]()).toBe(`__CHANNEL__:${channel.id}`)
    expect(bridge.callbacks.get(channel.id)?.once).toBe(false)
  })
})
