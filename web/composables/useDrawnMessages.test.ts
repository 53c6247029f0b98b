import { describe, expect, test } from 'vitest'
import { effectScope, nextTick, shallowRef } from 'vue'
import { MessageStatus, type Message } from '@/services/records'
import { useDrawnMessages } from './useDrawnMessages'

function message(id: number, content = `message ${id}`): Message {
  return { id: String(id), content, short: '', role: id % 2 ? 'assistant' : 'user', status: MessageStatus.COMPLETED, timestamp: id }
}

const conversation = (count: number) => Array.from({ length: count }, (_, index) => message(index))
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve(undefined)))

describe('useDrawnMessages', () => {
  test('takes streamed pieces over once per frame, and added messages or another conversation at once', async () => {
    const scope = effectScope()
    const source = shallowRef<readonly Message[]>(conversation(2))
    const drawn = scope.run(() => useDrawnMessages(source))!

    const piece = (content: string) => (source.value = [source.value[0], { ...source.value[1], content }])
    piece('one')
    await nextTick()
    piece('one two')
    await nextTick()
    expect(drawn.value[1].content).toBe('message 1')
    await nextFrame()
    expect(drawn.value[1].content).toBe('one two')

    source.value = [...source.value, message(2)]
    await nextTick()
    expect(drawn.value).toBe(source.value)
    source.value = [message(7), message(8), message(9)]
    await nextTick()
    expect(drawn.value).toBe(source.value)
    scope.stop()
  })
})
