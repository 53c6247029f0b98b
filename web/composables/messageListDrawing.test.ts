import { describe, expect, test } from 'vitest'
import { effectScope, nextTick, ref, shallowRef } from 'vue'
import { MessageStatus, type Message } from '@/services/records'
import { useDrawnMessages } from './useDrawnMessages'
import { useMessageGroups } from './useMessageGroups'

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

describe('useMessageGroups', () => {
  test('keeps the list object of every group whose messages did not change', () => {
    const messages = shallowRef<readonly Message[]>(conversation(45))
    const drawFrom = ref(0)
    const groups = useMessageGroups(messages, drawFrom)
    const before = groups.value
    expect(before.map((group) => [group.key, group.messages.length])).toEqual([
      [0, 20],
      [1, 20],
      [2, 5],
    ])
    const changed = [...messages.value]
    changed[44] = { ...changed[44], content: 'streamed' }
    messages.value = changed
    const after = groups.value
    expect(after[0].messages).toBe(before[0].messages)
    expect(after[1].messages).toBe(before[1].messages)
    expect(after[2].messages).not.toBe(before[2].messages)
    expect(after[2].messages[4].content).toBe('streamed')
  })

  test('starts at the first drawn message, in the group that message always belongs to', () => {
    const groups = useMessageGroups(shallowRef(conversation(45)), ref(25))
    expect(groups.value.map((group) => [group.key, group.messages[0].id, group.messages.length])).toEqual([
      [1, '25', 15],
      [2, '40', 5],
    ])
  })
})
