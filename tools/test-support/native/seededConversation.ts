// A stored conversation of many messages in the real program's databases, written straight into them in large
// batches: for the tests and benchmarks of long conversations. The search index is left alone.
import { startDrivenProgram } from './drivenProgram'
import { startKeyring } from './keyring'
import { waitFor } from './processes'
import type { Session } from './webdriver'

export interface SeedOptions {
  chatId: string
  /** Messages in the conversation, alternating question and answer. */
  count: number
  /** The answers' texts, taken in turn. */
  answers: string[]
  /** The reasoning of every answer, if any. */
  reasoning?: string
  /** The key of a provider set up for the user (so that the first-start dialog stays shut). */
  providerKey: string
}

/** The id of the message at this index of a seeded conversation. */
export function seededMessageId(chatId: string, index: number): string {
  return `${chatId}-${String(index).padStart(5, '0')}`
}

/** The text of the question at this (even) index of a seeded conversation. */
export function seededQuestion(index: number): string {
  return `Question ${index / 2 + 1}: how should I steep this tea?`
}

/** Runs in the page, which has opened (and so made) its databases by then. */
const SEED_SCRIPT = `
  const [options, done] = arguments
  const { chatId, count, answers, reasoning, providerKey } = options
  const request = (opening) => new Promise((resolve, reject) => { opening.onsuccess = () => resolve(opening.result); opening.onerror = () => reject(opening.error) })
  const write = (database, store, records) => new Promise((resolve, reject) => {
    const transaction = database.transaction(store, 'readwrite')
    for (const record of records) transaction.objectStore(store).put(record)
    transaction.oncomplete = () => resolve()
    transaction.onerror = () => reject(transaction.error)
  })
  ;(async () => {
    const [chats, messages] = await Promise.all([request(indexedDB.open('ChatDatabase')), request(indexedDB.open('MessageDatabase'))])
    const start = Date.now() - count * 60000
    for (let first = 0; first < count; first += 1000) {
      const batch = []
      for (let index = first; index < Math.min(count, first + 1000); index += 1) {
        const user = index % 2 === 0
        const content = user ? 'Question ' + (index / 2 + 1) + ': how should I steep this tea?' : answers[((index - 1) / 2) % answers.length]
        const record = { id: chatId + '-' + String(index).padStart(5, '0'), chatId, content, short: content.slice(0, 50), role: user ? 'user' : 'assistant',
          model: user ? undefined : 'bench-model', provider: user ? undefined : providerKey, status: 'completed', timestamp: start + index * 60000,
          usage: user ? undefined : { promptTokens: 10, completionTokens: 20, totalTokens: 30 } }
        if (!user && reasoning !== undefined) record.thinkContent = reasoning
        batch.push(record)
      }
      await write(messages, 'messages', batch)
    }
    await write(chats, 'chats', [{ id: chatId, short: 'A long conversation', time: start, updated: start + count * 60000, lastMsgPreview: 'That is all.',
      messageCount: count, pinned: false, systemPrompt: '', historyMsgCount: 10 }])
    chats.close()
    messages.close()
  })().then(() => done(true), (error) => done(String(error)))
`

/** Sets up a provider, makes the databases, seeds the conversation and starts the page again on its draft. */
export async function seedConversation(session: Session, options: SeedOptions): Promise<void> {
  await session.waitForMountedPage()
  await session.execute(
    `const key = arguments[0]
     const provider = { key, origin: 'custom', displayName: 'Bench', baseUrl: 'http://127.0.0.1:9/v1', showApiKey: true, showBaseUrl: true,
       showDelete: true, isActive: true, selectedModels: ['bench-model'], providerModels: [] }
     localStorage.setItem('config/providerList', JSON.stringify({ [key]: provider }))
     localStorage.setItem('config/defaultModel', 'bench-model')
     localStorage.setItem('config/defaultModelProvider', key)
     location.hash = '#/chat/not-there'
     location.reload()`,
    [options.providerKey],
  )
  // Opening a conversation that does not exist makes the page open (and so make) its message database, then go back.
  await waitFor('the page back on its draft', async () => ((await session.execute<string>('return location.hash')) === '#/' ? true : undefined), 60_000)
  const seeded = await session.executeAsync<true | string>(SEED_SCRIPT, [options])
  if (seeded !== true) throw new Error(`seeding failed: ${seeded}`)
  await session.execute('location.reload()')
  await session.waitForMountedPage()
  await waitFor('the conversation list', async () => ((await session.execute<boolean>(`return !!document.querySelector('.chat-item')`)) ? true : undefined), 60_000)
}

/** The program of a user with a test keyring, one session open on its page: what tests of seeded conversations read. */
export interface ReadingProgram {
  session: Session
  /** The virtual display the program shows on (for reading its clipboard, say). */
  display: string
  stop(): Promise<void>
}

export async function startReadingProgram(): Promise<ReadingProgram> {
  const keyring = await startKeyring()
  const program = await startDrivenProgram(undefined, { DBUS_SESSION_BUS_ADDRESS: keyring.address }).catch(async (error) => {
    await keyring.stop()
    throw error
  })
  const session = await program.driver.newSession()
  return {
    session,
    display: program.screen.display,
    async stop() {
      await session.end()
      await program.stop()
      await keyring.stop()
    },
  }
}
