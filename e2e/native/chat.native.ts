// Conversations in the real program, typed through its window with WebKitWebDriver's key input, against the
// provider emulator set up as a custom provider whose key lives in the keyring.
import { writeFile } from 'node:fs/promises'
import { join } from 'node:path'
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { cut, randomIdeographs } from '../../tools/bench/hostileAnswers'
import { startProviderEmulator, type ProviderEmulator } from '../../tools/provider-emulator/index.mjs'
import { startDrivenProgram, type DrivenProgram } from '../../tools/test-support/native/drivenProgram'
import { startKeyring, type Keyring } from '../../tools/test-support/native/keyring'
import { storeEmulatorProvider } from '../../tools/test-support/native/page'
import { run, waitFor } from '../../tools/test-support/native/processes'
import type { Session } from '../../tools/test-support/native/webdriver'

const API_KEY = 'sk-native-emulator'
const PROVIDER_KEY = 'custom_Emulator_00000000-0000-4000-8000-000000000003'
const ENTER = '\uE007'
const CONTROL = '\uE009'
const RELEASE_MODIFIERS = '\uE000'
const BACKSPACE = '\uE003'
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf'
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='

let keyring: Keyring
let emulator: ProviderEmulator
let program: DrivenProgram

beforeAll(async () => {
  keyring = await startKeyring()
  emulator = await startProviderEmulator({ apiKey: API_KEY })
  program = await startDrivenProgram(undefined, { DBUS_SESSION_BUS_ADDRESS: keyring.address })
})

afterAll(async () => {
  await program?.stop()
  await emulator?.close()
  await keyring?.stop()
})

beforeEach(() => emulator.reset())

const chatRequests = () => emulator.requests.filter((request) => request.kind === 'chat' && request.method === 'POST')

/** Starts the program and waits for its page; the first start of a user also sets up the emulator as provider. */
async function startProgram(): Promise<Session> {
  const session = await program.driver.newSession()
  try {
    await session.waitForMountedPage()
    const configured = await session.execute<boolean>(`return localStorage.getItem('config/defaultModelProvider') === arguments[0]`, [PROVIDER_KEY])
    if (!configured) await configureProvider(session)
    return session
  } catch (error) {
    // A session left open would refuse every later test a session of its own.
    await session.end().catch(() => undefined)
    throw error
  }
}

async function configureProvider(session: Session): Promise<void> {
  await storeEmulatorProvider(session, { key: PROVIDER_KEY, baseUrl: emulator.baseUrls.openai, apiKey: API_KEY }, { 'setting/enableAiSummary': 'true' })
  await until(
    'the page with its provider and the key out of local storage',
    () =>
      session.execute<{ modelPicker: boolean; keyInLocalStorage: boolean }>(
        `return { modelPicker: !!document.querySelector('.model-trigger'), keyInLocalStorage: JSON.stringify(localStorage).includes(arguments[0]) }`,
        [API_KEY],
      ),
    (seen) => seen.modelPicker && !seen.keyInLocalStorage,
  )
}

function text(session: Session, selector: string): Promise<string> {
  return session.execute<string>('return document.querySelector(arguments[0])?.innerText ?? ""', [selector])
}

function texts(session: Session, selector: string): Promise<string[]> {
  return session.execute<string[]>('return [...document.querySelectorAll(arguments[0])].map((node) => node.innerText.trim())', [selector])
}

async function until<T>(what: string, probe: () => Promise<T>, accept: (value: T) => boolean, limitMs?: number): Promise<T> {
  let last: T | undefined
  try {
    return await waitFor(
      what,
      async () => {
        last = await probe()
        return accept(last) ? last : undefined
      },
      limitMs,
    )
  } catch (error) {
    throw new Error(`${String(error)}; last seen: ${JSON.stringify(last)}`)
  }
}

/** The input box on screen: the draft page's wide block, or the conversation's. */
function inputBox(session: Session): Promise<string> {
  return waitFor('the input box', () => session.findElement('.home-wide textarea, .chat-layout > .edit-area textarea'))
}

async function type(session: Session, keys: string): Promise<void> {
  await session.sendKeys(await inputBox(session), keys)
}

async function answeredWith(session: Session, answer: string): Promise<void> {
  await until('the answer', async () => (await texts(session, '.message-container[data-role="assistant"]')).at(-1) ?? '', (shown) => shown.includes(answer))
}

/** The conversation's stored answers: their status, whether they hold `answer` whole, and whether the index waits to count them. */
function storedAnswers(session: Session, chatId: string, answer: string): Promise<{ status: string; whole: boolean; waitingForIndex: boolean }[]> {
  return session.executeAsync(
    `const [chatId, answer, done] = arguments
     const opening = indexedDB.open('MessageDatabase')
     opening.onsuccess = () => {
       const transaction = opening.result.transaction(['messages', 'searchUnindexed'])
       const reading = transaction.objectStore('messages').getAll()
       const waiting = transaction.objectStore('searchUnindexed').getAllKeys()
       transaction.oncomplete = () => {
         opening.result.close()
         done(reading.result.filter((message) => message.chatId === chatId && message.role === 'assistant')
           .map((message) => ({ status: message.status, whole: message.content === answer, waitingForIndex: waiting.result.includes(message.id) })))
       }
     }`,
    [chatId, answer],
  )
}

/** Presses and releases a mouse button over the element, as a hand on the mouse would. */
async function pointerClick(session: Session, element: string, button = 0): Promise<void> {
  await session.performActions([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', origin: { [ELEMENT]: element }, x: 0, y: 0 },
        { type: 'pointerDown', button },
        { type: 'pointerUp', button },
      ],
    },
  ])
}

/** Waits until none of the overlays is open or fading out: meanwhile the rest of the page takes no pointer input. */
async function overlaysGone(session: Session, selector = '[data-slot="context-menu-content"], .n-modal, .n-modal-mask'): Promise<void> {
  await waitFor('menus and dialogs to close', async () =>
    (await session.execute<boolean>(`return !document.querySelector(arguments[0])`, [selector])) ? true : undefined,
  )
}

/** Opens a row's context menu with the right mouse button and chooses an entry. */
async function chooseFromMenu(session: Session, title: string, entry: string): Promise<void> {
  await overlaysGone(session)
  const row = await session.execute<string>(
    `const row = [...document.querySelectorAll('.chat-item')].find((node) => node.innerText.trim() === arguments[0])
     row.setAttribute('data-e2e-target', 'true')
     return row.dataset.chatId`,
    [title],
  )
  expect(row).toBeTruthy()
  await pointerClick(session, await session.findElement('[data-e2e-target="true"]'), 2)
  await session.execute(`document.querySelector('[data-e2e-target]')?.removeAttribute('data-e2e-target')`)
  // A menu closed a moment ago may still be fading out: mark the entry of the open one.
  const item = await waitFor(`the menu entry "${entry}"`, async () => {
    await session.execute(
      `const item = [...document.querySelectorAll('[data-slot="context-menu-content"][data-state="open"] [data-slot="context-menu-item"]')]
         .find((node) => node.innerText.trim() === arguments[0])
       item?.setAttribute('data-e2e-entry', 'true')`,
      [entry],
    )
    return session.findElement('[data-e2e-entry="true"]')
  })
  await session.click(item)
  await session.execute(`document.querySelector('[data-e2e-entry]')?.removeAttribute('data-e2e-entry')`)
  await overlaysGone(session, '[data-slot="context-menu-content"]')
}

describe('a conversation in the real program', () => {
  it('is typed, answered, titled, renamed, pinned, found and kept across a restart; a deleted one stays gone', async () => {
    let session = await startProgram()
    try {
      emulator.script({ pieces: ['A comet ', 'is a ', 'ball of ', 'ice and dust.'], delayMs: 300 })
      emulator.script({ pieces: ['彗星是什么'] })
      await type(session, `What is a comet?${ENTER}`)
      await until('the conversation address', () => session.url(), (address) => /#\/chat\/[0-9a-f-]{36}$/.test(address))
      // The answer shows while it streams: part of it first, then all of it.
      await until('part of the answer', () => text(session, '.message-container[data-role="assistant"]'), (shown) => shown.includes('A comet') && !shown.includes('dust'))
      await answeredWith(session, 'A comet is a ball of ice and dust.')
      expect(chatRequests()[0].body.messages.at(-1)).toEqual({ role: 'user', content: 'What is a comet?' })
      expect(chatRequests()[0].headers.authorization).toBe(`Bearer ${API_KEY}`)
      await until('the title under "今天"', () => texts(session, '.category-header, .chat-item'), (rows) => rows.join('|') === '今天|彗星是什么')

      await chooseFromMenu(session, '彗星是什么', '重命名')
      const field = await waitFor('the rename field', () => session.findElement('.rename-input input'))
      // The dialog opens with the title selected, so typing replaces it.
      await session.sendKeys(field, `my comets${ENTER}`)
      await until('the new title', () => texts(session, '.chat-item'), (rows) => rows.join('|') === 'my comets')

      await chooseFromMenu(session, 'my comets', '置顶会话')
      await until('the pinned row on top without a header', () => texts(session, '.category-header, .chat-item'), (rows) => rows.join('|') === 'my comets')
      expect(await session.execute('return document.querySelectorAll(".chat-item .lucide-star").length')).toBe(1)

      await overlaysGone(session)
      await pointerClick(session, await session.findElement('[data-testid="new-chat"]'))
      await until('the draft page', () => session.url(), (address) => address.endsWith('#/'))
      await type(session, `Delete me${ENTER}`)
      await answeredWith(session, 'Hello from the emulator.')
      await until('two conversations', () => texts(session, '.chat-item'), (rows) => rows.length === 2)

      const search = await session.findElement('.search-input')
      await session.sendKeys(search, 'comet')
      await until('the search result', () => texts(session, '.chat-item'), (rows) => rows.join('|') === 'my comets')
      await session.sendKeys(search, BACKSPACE.repeat('comet'.length))
      await until('the whole list again', () => texts(session, '.chat-item'), (rows) => rows.length === 2)

      const doomed = (await texts(session, '.chat-item')).find((row) => row !== 'my comets') as string
      await chooseFromMenu(session, doomed, '删除会话')
      await until('the deleted conversation gone', () => texts(session, '.chat-item'), (rows) => rows.join('|') === 'my comets')
    } finally {
      await session.end()
    }

    session = await startProgram()
    try {
      await until('the list after a restart', () => texts(session, '.category-header, .chat-item'), (rows) => rows.join('|') === 'my comets')
      await pointerClick(session, await session.findElement('.chat-item'))
      await answeredWith(session, 'A comet is a ball of ice and dust.')
      expect(await text(session, '.message-container[data-role="user"]')).toContain('What is a comet?')
      // The key came back from the keyring: a further question reaches the provider with it.
      await type(session, `And a meteor?${ENTER}`)
      await until('the second answer', () => texts(session, '.message-container'), (shown) => shown.length === 4 && shown[3].includes('Hello from the emulator.'))
      expect(chatRequests().at(-1)?.headers.authorization).toBe(`Bearer ${API_KEY}`)
      expect(chatRequests().at(-1)?.body.messages.map((message: { content: unknown }) => message.content)).toEqual([
        'What is a comet?',
        'A comet is a ball of ice and dust.',
        'And a meteor?',
      ])
    } finally {
      await session.end()
    }
  })

  it('shows a streamed code block and copies its raw code to the system clipboard', async () => {
    const session = await startProgram()
    const code = 'const ok = 1 < 2 && "<b>"\nconsole.log(ok)'
    try {
      emulator.script({ pieces: ['Use **this**:\n\n```ts\nconst ok = 1 < 2 && ', '"<b>"\nconsole.log(ok)\n```\n\nThat is all.'], delayMs: 300 })
      await type(session, `Some code?${ENTER}`)
      await answeredWith(session, 'That is all.')
      const answer = '.message-container[data-role="assistant"]'
      expect(await text(session, `${answer} strong`)).toBe('this')
      expect(await text(session, `${answer} .code-block-container .language-label`)).toBe('ts')
      expect((await text(session, `${answer} .code-block-container pre`)).trim()).toBe(code)
      expect(await session.execute<number>('return document.querySelectorAll(arguments[0]).length', [`${answer} pre .hljs-keyword`])).toBeGreaterThan(0)

      await pointerClick(session, await session.findElement(`${answer} .code-block-container .copy-button`))
      // Read from outside the program, as another application on the same display would.
      const clipboard = () => run('xclip', ['-o', '-selection', 'clipboard'], { ...process.env, DISPLAY: program.screen.display })
      await until('the code on the clipboard', () => clipboard().catch(() => ''), (copied) => copied === code)
    } finally {
      await session.end()
    }
  })

  it('follows an answer streamed past the bottom of the window to its end', async () => {
    const session = await startProgram()
    const paragraphs = Array.from({ length: 60 }, (_, index) => `Paragraph ${index + 1} of the long answer, long enough to take a line or two.\n\n`)
    try {
      emulator.script({ pieces: [...paragraphs, 'The very end.'], delayMs: 30 })
      await type(session, `A long answer?${ENTER}`)
      await answeredWith(session, 'The very end.')
      await until(
        'the answer\'s last line on screen',
        () =>
          session.execute<{ top: number; bottom: number; listBottom: number }>(
            `const last = [...document.querySelectorAll('.message-container[data-role="assistant"] p')].at(-1)
             const line = last.getBoundingClientRect()
             return { top: line.top, bottom: line.bottom, listBottom: document.querySelector('.msg-list').getBoundingClientRect().bottom }`,
          ),
        (seen) => seen.top >= 0 && seen.bottom <= seen.listBottom,
      )
    } finally {
      await session.end()
    }
  })

  it('stores a long answer\'s final state before its words are indexed, and finds it by a word near its end after a quit', async () => {
    const ending = 'The end of the long answer.'
    const answer = `${randomIdeographs(1024 * 1024)}${ending}`
    const nearEnd = answer.slice(-ending.length - 6, -ending.length)
    let session = await startProgram()
    let chatId: string
    try {
      emulator.script({ pieces: cut(answer, 16 * 1024), delayMs: 2 })
      await type(session, `A long answer?${ENTER}`)
      chatId = (await until('the conversation address', () => session.url(), (url) => /#\/chat\/[0-9a-f-]{36}$/.test(url))).split('/').at(-1)!
      await until('the answer\'s final state', () => session.execute<boolean>(`return !!document.querySelector('.message-container[data-role="assistant"] .assistant-footer')`), (shown) => shown)
      // Stored, and its words still waiting to be counted: the final write did not wait for them.
      expect(await storedAnswers(session, chatId, answer)).toEqual([{ status: 'completed', whole: true, waitingForIndex: true }])
    } finally {
      // Closed while the words are counted.
      await session.end()
    }

    session = await startProgram()
    try {
      await session.sendKeys(await session.findElement('.search-input'), nearEnd)
      await until('the conversation found by a word near the answer\'s end', () => session.execute<string[]>(`return [...document.querySelectorAll('.chat-item')].map((row) => row.dataset.chatId)`), (rows) => rows.join() === chatId)
      // A megabyte of distinct characters takes a while to count, the longer the busier the machine.
      await until('its words all counted', () => storedAnswers(session, chatId, answer), (stored) => stored.length === 1 && !stored[0].waitingForIndex, 240_000)
    } finally {
      await session.end()
    }
  }, 420_000)

  it('opens the draft page with Ctrl+N typed in the message box of a conversation', async () => {
    const session = await startProgram()
    try {
      await type(session, `Short question${ENTER}`)
      await answeredWith(session, 'Hello from the emulator.')
      await type(session, `${CONTROL}n${RELEASE_MODIFIERS}`)
      await until('the draft page', () => session.url(), (address) => address.endsWith('#/'))
      await waitFor('the greeting', async () => ((await text(session, '.home-wide')).includes('有什么可以帮忙的？') ? true : undefined))
    } finally {
      await session.end()
    }
  })

  it('sends an image chosen in the page\'s file picker to the provider', async () => {
    const session = await startProgram()
    const image = join(program.profile.folder, 'dot.png')
    await writeFile(image, Buffer.from(PNG, 'base64'))
    try {
      await session.click(await session.findElement('.home-wide .image-btn'))
      // Under automation the web view hands the file chooser to the driver, which fills it.
      await session.sendKeys(await waitFor('the image picker', () => session.findElement('input[type="file"][accept="image/*"]')), image)
      await waitFor('the pending image', async () =>
        (await session.execute<number>('return document.querySelectorAll(".home-wide [data-testid=pending-image]").length')) === 1 ? true : undefined,
      )
      await type(session, `What is this?${ENTER}`)
      await answeredWith(session, 'Hello from the emulator.')
      expect(chatRequests()[0].body.messages.at(-1)?.content).toEqual([
        { type: 'text', text: 'What is this?' },
        { type: 'image_url', image_url: { url: `data:image/png;base64,${PNG}` } },
      ])
    } finally {
      await session.end()
    }
  })
})
