import { afterAll, describe, expect, it } from 'vitest'
import type { Chat } from '@/services/records'
import { getDateCategory, groupChats, type SearchState } from './chatGroups'

const savedZone = process.env.TZ
// Berlin changes its clocks: 31 March 2024 has 23 hours, 27 October 2024 has 25. Set before the tables below
// are built, since they hold local times.
process.env.TZ = 'Europe/Berlin'
afterAll(() => {
  process.env.TZ = savedZone
})

/** Local time in the zone under test. */
const at = (year: number, month: number, day: number, hour = 12, minute = 0) => new Date(year, month - 1, day, hour, minute).getTime()

function chat(id: string, time: number, pinned = false): Chat {
  return { id, short: id, time, lastMsgPreview: '', messageCount: 0, pinned }
}

const noSearch: SearchState = { query: '', isSearching: false, results: [] }

const summary = (groups: ReturnType<typeof groupChats>) => groups.map((group) => [group.category, group.chats.map((entry) => entry.id)])

describe('day groups', () => {
  it.each([
    { name: 'earlier today', created: at(2024, 6, 12, 0, 0), expected: '今天' },
    { name: 'later today (clock skew)', created: at(2024, 6, 12, 23, 59), expected: '今天' },
    { name: 'in the future', created: at(2024, 6, 20), expected: '今天' },
    { name: 'yesterday 23:59', created: at(2024, 6, 11, 23, 59), expected: '昨天' },
    { name: 'yesterday 00:00', created: at(2024, 6, 11, 0, 0), expected: '昨天' },
    { name: 'two days ago', created: at(2024, 6, 10, 23, 59), expected: '7天内' },
    { name: 'seven days ago', created: at(2024, 6, 5, 0, 0), expected: '7天内' },
    { name: 'eight days ago', created: at(2024, 6, 4, 23, 59), expected: '更早' },
  ])('$name is "$expected"', ({ created, expected }) => {
    expect(getDateCategory(created, new Date(at(2024, 6, 12, 0, 1)))).toBe(expected)
  })

  it.each([
    { name: 'yesterday was 25 hours long', now: at(2024, 10, 28, 9), created: at(2024, 10, 27, 0, 30), expected: '昨天' },
    { name: 'seven days ago, across the change to winter time', now: at(2024, 10, 30, 9), created: at(2024, 10, 23, 0, 30), expected: '7天内' },
    { name: 'two days ago, yesterday 23 hours long', now: at(2024, 4, 1, 9), created: at(2024, 3, 30, 23, 30), expected: '7天内' },
    { name: 'eight days ago, across the change to summer time', now: at(2024, 4, 5, 9), created: at(2024, 3, 28, 23, 30), expected: '更早' },
  ])('counts calendar days when $name', ({ now, created, expected }) => {
    expect(getDateCategory(created, new Date(now))).toBe(expected)
  })
})

describe('groupChats', () => {
  const now = new Date(at(2024, 6, 12, 15))
  const chats = [
    chat('ten-days', at(2024, 6, 2)),
    chat('today-early', at(2024, 6, 12, 8)),
    chat('yesterday', at(2024, 6, 11)),
    chat('today-late', at(2024, 6, 12, 14)),
    chat('three-days', at(2024, 6, 9)),
    chat('pinned-old', at(2024, 5, 1), true),
    chat('pinned-new', at(2024, 6, 12, 9), true),
  ]

  it('puts the pinned on top without a header, then the day groups in order, each newest first', () => {
    expect(summary(groupChats(chats, noSearch, now))).toEqual([
      ['', ['pinned-new', 'pinned-old']],
      ['今天', ['today-late', 'today-early']],
      ['昨天', ['yesterday']],
      ['7天内', ['three-days']],
      ['更早', ['ten-days']],
    ])
  })

  it('shows no header at all when every conversation is pinned, and no group without members', () => {
    expect(summary(groupChats([chat('a', at(2024, 6, 1), true)], noSearch, now))).toEqual([['', ['a']]])
    expect(summary(groupChats([chat('b', at(2024, 6, 1))], noSearch, now))).toEqual([['更早', ['b']]])
    expect(groupChats([], noSearch, now)).toEqual([])
  })

  it('shows the search results newest first in one headerless group, pinned ones among them', () => {
    const results = [chats[2], chats[5], chats[3]]
    const groups = groupChats(chats, { query: 'x', isSearching: false, results }, now)
    expect(summary(groups)).toEqual([['', ['today-late', 'yesterday', 'pinned-old']]])
  })

  it('keeps every conversation in view while the first results of a search are awaited', () => {
    expect(summary(groupChats(chats.slice(0, 3), { query: 'x', isSearching: true, results: [] }, now))).toEqual([
      ['', ['today-early', 'yesterday', 'ten-days']],
    ])
    expect(groupChats(chats, { query: 'x', isSearching: false, results: [] }, now)).toEqual([{ category: '', chats: [] }])
  })

  it('treats a query of white space as no search', () => {
    expect(summary(groupChats(chats.slice(0, 1), { query: '  ', isSearching: false, results: [] }, now))).toEqual([['更早', ['ten-days']]])
  })
})
