import { computed, type Ref } from 'vue'
import type { Message } from '@/services/records'

/** Messages are drawn in groups of this many, each group in a wrapper of its own. */
const MESSAGES_PER_GROUP = 20

export interface MessageGroup {
  /** The group's place in the conversation: message i always belongs to group floor(i / MESSAGES_PER_GROUP). */
  key: number
  /** The same list object for as long as the group holds the same message objects. */
  messages: readonly Message[]
}

/**
 * The messages from `drawFrom` on, in groups by position. A streamed piece replaces one message object, so only
 * its group gets a new list: the other groups are not drawn again, and the browser lays out again only the group
 * wrappers and the messages of that one group, however long the conversation.
 */
export function useMessageGroups(messages: Ref<readonly Message[]>, drawFrom: Ref<number>) {
  const kept = new Map<number, readonly Message[]>()

  return computed((): MessageGroup[] => {
    const all = messages.value
    const from = Math.min(drawFrom.value, all.length)
    const groups: MessageGroup[] = []
    for (let key = Math.floor(from / MESSAGES_PER_GROUP); key * MESSAGES_PER_GROUP < all.length; key += 1) {
      const start = Math.max(key * MESSAGES_PER_GROUP, from)
      const end = Math.min((key + 1) * MESSAGES_PER_GROUP, all.length)
      const previous = kept.get(key)
      const unchanged = previous?.length === end - start && previous.every((message, index) => message === all[start + index])
      const group = unchanged && previous ? previous : all.slice(start, end)
      kept.set(key, group)
      groups.push({ key, messages: group })
    }
    for (const key of kept.keys()) if (key * MESSAGES_PER_GROUP >= all.length) kept.delete(key)
    return groups
  })
}
