import type { Chat } from '@/services/records'

export type DateCategory = '今天' | '昨天' | '7天内' | '更早'

/** A run of the list's conversations under one header (empty: no header). The entries are the list's own. */
export interface ChatGroup<T extends Chat = Chat> {
  category: DateCategory | ''
  chats: T[]
}

export interface SearchState<T extends Chat = Chat> {
  query: string
  isSearching: boolean
  results: T[]
}

/** Local midnight `daysBack` calendar days before the given day; a day across a clock change still counts as one. */
function localMidnight(day: Date, daysBack = 0): number {
  return new Date(day.getFullYear(), day.getMonth(), day.getDate() - daysBack).getTime()
}

/** The local midnights that start today, yesterday and the day seven days ago. */
function dayStarts(now: Date): [number, number, number] {
  return [localMidnight(now), localMidnight(now, 1), localMidnight(now, 7)]
}

/**
 * The group of a creation time among the day starts: a time at or after a local midnight lies on that day or
 * later, so the times are compared without taking each one's own midnight.
 */
function categoryAmong(time: number, [today, yesterday, weekAgo]: [number, number, number]): DateCategory {
  if (time >= today) return '今天'
  if (time >= yesterday) return '昨天'
  if (time >= weekAgo) return '7天内'
  return '更早'
}

/**
 * The day group of a creation time, by calendar days in the local time zone: today, yesterday, 2 to 7 days
 * ago, or earlier. A time in the future counts as today.
 */
export function getDateCategory(time: number, now: Date = new Date()): DateCategory {
  return categoryAmong(time, dayStarts(now))
}

const newestFirst = <T extends Chat>(chats: readonly T[]): T[] => [...chats].sort((a, b) => b.time - a.time)

/**
 * The groups the conversation list shows. While searching: one headerless group of the results (or, while the
 * first results are awaited, of every conversation), newest first. Otherwise: the pinned conversations as a
 * headerless group on top, then the others by creation day, each group newest first.
 */
export function groupChats<T extends Chat>(chats: readonly T[], search: SearchState<T>, now: Date = new Date()): ChatGroup<T>[] {
  if (search.query.trim() !== '') {
    const shown = search.isSearching && search.results.length === 0 ? chats : search.results
    return [{ category: '', chats: newestFirst(shown) }]
  }
  const groups: ChatGroup<T>[] = []
  const pinned = newestFirst(chats.filter((chat) => chat.pinned))
  if (pinned.length > 0) groups.push({ category: '', chats: pinned })
  const starts = dayStarts(now)
  for (const chat of newestFirst(chats.filter((chat) => !chat.pinned))) {
    const category = categoryAmong(chat.time, starts)
    const last = groups.at(-1)
    if (last && last.category === category) last.chats.push(chat)
    else groups.push({ category, chats: [chat] })
  }
  return groups
}
