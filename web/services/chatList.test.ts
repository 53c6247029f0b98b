import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { chatDatabase } from './chatDatabase'
import { FOLD_EVERY } from './derivedTables'
import type { ChatRecord } from './records'
import { captureConsole, failNextWriteInto, resetDatabases, storageWorksAgain } from './testDatabases'

/** The list as the `updated` index gives it, walked backwards: what the pages must always answer. */
function orderedTableRead(): Promise<ChatRecord[]> {
  return chatDatabase.chats.orderBy('updated').reverse().toArray()
}

function record(id: string, updated: unknown, short = ''): ChatRecord {
  return { id, short, time: 1, updated: updated as number, lastMsgPreview: '', messageCount: 0 }
}

beforeEach(async () => {
  await resetDatabases()
  captureConsole('log')
})
afterEach(() => vi.restoreAllMocks())

describe('the conversation list', () => {
  it.each([1, 2, 3])('answers what the ordered table read answers after random writes (seed %i)', async (seed) => {
    let state = seed
    const random = () => ((state = (Math.imul(state, 1103515245) + 12345) >>> 0) / 4294967296)
    const pick = <T>(items: readonly T[]) => items[Math.floor(random() * items.length)]
    // A coarse clock, so that several conversations share an `updated` time and their ids decide.
    let clock = 1_000
    vi.spyOn(Date, 'now').mockImplementation(() => (clock += random() < 0.5 ? 0 : 1))
    const ids: string[] = []
    for (let step = 0; step < 120; step += 1) {
      const action = random()
      if (ids.length === 0 || action < 0.25) ids.push((await chatDatabase.createNewChat(random() < 0.5 ? 'title' : '', 10)).id)
      else if (action < 0.45) await chatDatabase.updateChat(pick(ids), { short: `renamed ${step}` })
      else if (action < 0.6) await chatDatabase.updateMessageStats(pick(ids), step, `preview ${step}`)
      else if (action < 0.65) await chatDatabase.setTitleIfUntitled(pick(ids), `generated ${step}`)
      else if (action < 0.75) await chatDatabase.deleteChat(pick(ids))
      else if (action < 0.82) {
        // Written straight to the table, some with an `updated` the index leaves out or orders apart.
        const odd = [undefined, null, 'later', Number.NaN, 500]
        const written = [record(`direct-${step}`, clock), record(`odd-${step}`, pick(odd))]
        await chatDatabase.chats.bulkPut(written)
        ids.push(...written.map((chat) => chat.id))
      } else if (action < 0.86) await chatDatabase.chats.where('time').equals(1).and(() => random() < 0.3).delete()
      else if (action < 0.9) await chatDatabase.chats.where(':id').between('a', 'c').delete()
      else if (action < 0.92) await chatDatabase.chats.clear()
      else await chatDatabase.chats.update(pick(ids), { pinned: true })

      if (step % 10 === 9) expect(await chatDatabase.getAllChats()).toEqual(await orderedTableRead())
    }
  })

  it('is built for the conversations of a version 2 store by its upgrade', async () => {
    // Written by the earlier version's schema through a connection of its own.
    const { default: Dexie } = await import('dexie')
    chatDatabase.close()
    const old = new Dexie('ChatDatabase')
    old.version(1).stores({ chats: 'id, time, updated' })
    old.version(2).stores({ chats: 'id, time, updated' })
    await old.table('chats').bulkPut([record('b', 5), record('a', 5), record('c', 9), record('d', undefined)])
    old.close()
    await chatDatabase.open()
    expect((await chatDatabase.getAllChats()).map((chat) => chat.id)).toEqual(['c', 'b', 'a'])
    expect(await chatDatabase.getAllChats()).toEqual(await orderedTableRead())
  })
})

describe('a conversation write whose list part fails', () => {
  it('does not stand, and the list still agrees with the table', async () => {
    const chat = await chatDatabase.createNewChat('kept', 10)
    failNextWriteInto('chatChanges')
    await expect(chatDatabase.updateChat(chat.id, { short: 'lost' })).rejects.toThrow(/disk full/)
    storageWorksAgain()
    expect((await chatDatabase.getChatById(chat.id))?.short).toBe('kept')
    expect(await chatDatabase.getAllChats()).toEqual(await orderedTableRead())
  })

  it('does not stand when folding the pending changes fails', async () => {
    const chat = await chatDatabase.createNewChat('kept', 10)
    while ((await chatDatabase.chatChanges.count()) < FOLD_EVERY - 1) await chatDatabase.updateChat(chat.id, {})
    failNextWriteInto('chatPages')
    await expect(chatDatabase.updateChat(chat.id, { short: 'lost' })).rejects.toThrow(/disk full/)
    storageWorksAgain()
    expect((await chatDatabase.getChatById(chat.id))?.short).toBe('kept')
    expect(await chatDatabase.getAllChats()).toEqual(await orderedTableRead())
    await chatDatabase.updateChat(chat.id, { short: 'folded' })
    expect(await chatDatabase.chatChanges.count()).toBe(0)
    expect(await chatDatabase.getAllChats()).toEqual(await orderedTableRead())
  })
})
