import { describe, expect, it } from 'vitest'
import type { ChatGroup, DateCategory } from '@/lib/chatGroups'
import type { Chat } from '@/services/records'
import { chatRows, type ChatRow } from './useVirtualChatRows'

const chat = (id: string): Chat => ({ id, short: id, time: 1, lastMsgPreview: '', messageCount: 0, pinned: false })

/** The lines made whole: each header that has a category, then its conversations. */
function allLines(groups: readonly ChatGroup[]): ChatRow[] {
  const lines: ChatRow[] = []
  for (const group of groups) {
    if (group.category) lines.push({ kind: 'header', key: `header:${group.category}`, category: group.category, first: lines.length === 0 })
    for (const entry of group.chats) lines.push({ kind: 'chat', key: entry.id, entry })
  }
  return lines
}

const categories: Array<DateCategory | ''> = ['', '今天', '昨天', '7天内', '更早']

/** Groups of random sizes (empty ones too), with and without headers, from a seeded generator. */
function randomGroups(seed: number): ChatGroup[] {
  let state = seed
  const next = (below: number) => {
    state = (state * 1103515245 + 12345) % 2 ** 31
    return state % below
  }
  let made = 0
  return Array.from({ length: next(6) }, () => ({
    category: categories[next(categories.length)],
    chats: Array.from({ length: next(3) === 0 ? 0 : next(40) }, () => chat(`c${made++}`)),
  }))
}

describe('chatRows', () => {
  it.each([
    ['no groups', []],
    ['only pinned, no header', [{ category: '' as const, chats: [chat('a'), chat('b')] }]],
    ['pinned, then days', [{ category: '' as const, chats: [chat('p')] }, { category: '今天' as const, chats: [chat('a')] }, { category: '更早' as const, chats: [chat('b'), chat('c')] }]],
    ['a search with no results', [{ category: '' as const, chats: [] }]],
    ...Array.from({ length: 40 }, (_, seed) => [`random groups ${seed}`, randomGroups(seed + 1)] as [string, ChatGroup[]]),
  ])('gives the lines, keys and estimated heights of the whole list: %s', (_case, groups) => {
    const whole = allLines(groups)
    const rows = chatRows(groups)
    expect(rows.count).toBe(whole.length)
    for (const index of [-1, 0.5, whole.length, ...whole.keys(), ...[...whole.keys()].reverse()]) {
      expect(rows.at(index)).toEqual(whole[index])
      expect(rows.keyAt(index)).toBe(whole[index]?.key)
    }
    const headerHeights = whole.map((line, index) => (line.kind === 'header' ? rows.heightAt(index) : undefined)).filter((height) => height !== undefined)
    expect(headerHeights).toEqual(whole.filter((line) => line.kind === 'header').map((line) => (line.kind === 'header' && line.first ? 22 : 30)))
    expect(whole.every((line, index) => line.kind === 'header' || rows.heightAt(index) === 36)).toBe(true)
  })
})
