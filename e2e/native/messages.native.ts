// Reading a long conversation in the real program: what the reader does to a message survives the message leaving
// the page, and a selection over messages that the list does not draw copies all of them. Driven through
// WebKitWebDriver's pointer and key input; the clipboard is read from outside the program.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { run, waitFor } from '../../tools/test-support/native/processes'
import { seedConversation, seededMessageId, seededQuestion, startReadingProgram, type ReadingProgram } from '../../tools/test-support/native/seededConversation'
import { ELEMENT_REFERENCE, KEYS, type Session } from '../../tools/test-support/native/webdriver'

const CHAT = 'native-reading'
const COUNT = 2000
const PROVIDER_KEY = 'custom_Reading_00000000-0000-4000-8000-000000000007'
const REASONING = 'Weighing the **options** first.'
const ANSWERS = [0, 1, 2, 3].map((variant) => `${'Steep it for a while, then taste. '.repeat(1 + variant * 3)}\n\n- a point\n- another point\n\nThat is all.`)

let reading: ReadingProgram
let session: Session

beforeAll(async () => {
  reading = await startReadingProgram()
  session = reading.session
  await seedConversation(session, { chatId: CHAT, count: COUNT, answers: ANSWERS, reasoning: REASONING, providerKey: PROVIDER_KEY })
  await session.execute('location.hash = arguments[0]', [`#/chat/${CHAT}`])
  await drawn(COUNT - 1)
}, 240_000)

afterAll(async () => {
  await reading?.stop()
})

const selector = (index: number) => `[data-message-id="${seededMessageId(CHAT, index)}"]`

function isDrawn(index: number): Promise<boolean> {
  return session.execute<boolean>('return !!document.querySelector(arguments[0])', [selector(index)])
}

function drawn(index: number): Promise<true> {
  return waitFor(`message ${index} drawn`, async () => ((await isDrawn(index)) ? true : undefined), 60_000)
}

/** Runs in the page: scrolls the list until the message is drawn at its top, moving by the list's mean message height. */
const SCROLL_TO_SCRIPT = `
  const [index, wanted, count, done] = arguments
  const list = document.querySelector('.msg-list')
  let tries = 0
  const later = (next) => requestAnimationFrame(() => requestAnimationFrame(next))
  const offset = () => document.querySelector(wanted).closest('[data-message-row]').getBoundingClientRect().top - list.getBoundingClientRect().top
  const step = () => {
    if (++tries > 300) return done(false)
    if (document.querySelector(wanted)) {
      if (Math.abs(offset()) < 2) return done(true)
      list.scrollTop += offset()
      return later(step)
    }
    const drawn = [...document.querySelectorAll('[data-message-row]')].map((row) => Number(row.dataset.index))
    const middle = drawn[Math.floor(drawn.length / 2)] ?? 0
    list.scrollTop += (index - middle) * (list.scrollHeight / count)
    later(step)
  }
  step()
`

async function scrollTo(index: number): Promise<void> {
  expect(await session.executeAsync<boolean>(SCROLL_TO_SCRIPT, [index, selector(index), COUNT])).toBe(true)
}

function thinkBodyShown(index: number): Promise<boolean> {
  return session.execute<boolean>('const body = document.querySelector(arguments[0]); return !!body && getComputedStyle(body).display !== "none"', [
    `${selector(index)} .think-body`,
  ])
}

/** Presses and releases the mouse at the middle of the element, holding Shift down meanwhile when asked. */
async function press(target: string, shift = false): Promise<void> {
  const element = await session.findElement(target)
  const pointer = [
    { type: 'pointerMove', origin: { [ELEMENT_REFERENCE]: element }, x: 0, y: 0 },
    { type: 'pointerDown', button: 0 },
    { type: 'pointerUp', button: 0 },
  ]
  const keys = shift ? [{ type: 'keyDown', value: KEYS.SHIFT }, { type: 'pause' }, { type: 'pause' }, { type: 'keyUp', value: KEYS.SHIFT }] : []
  await session.performActions([
    { type: 'key', id: 'keyboard', actions: keys },
    { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: shift ? [{ type: 'pause' }, ...pointer] : pointer },
  ])
}

describe('a long conversation in the real program', () => {
  it('keeps a reasoning block the reader opened open, and one folded folded, when its message leaves the page and comes back', async () => {
    await scrollTo(1000)
    const header = (index: number) => session.findElement(`${selector(index)} .think-header`)
    await session.click(await header(1001))
    expect(await thinkBodyShown(1001)).toBe(true)
    // The message pressed last stays drawn wherever the list goes: that is the folded one here.
    await session.click(await header(1003))
    await session.click(await header(1003))

    await session.execute('const list = document.querySelector(".msg-list"); list.scrollTop = list.scrollHeight')
    await waitFor('message 1001 gone from the page', async () => ((await isDrawn(1001)) ? undefined : true))
    await scrollTo(1000)
    expect(await thinkBodyShown(1001)).toBe(true)
    expect(await session.execute<string>('return document.querySelector(arguments[0])?.innerText', [`${selector(1001)} .think-content-rendered strong`])).toBe('options')
    expect(await thinkBodyShown(1003)).toBe(false)
  })

  it('copies a selection from one message to one 39 messages further whole, the messages not drawn between included, in order', async () => {
    const first = 1100
    const last = first + 39
    // One answer between has its reasoning opened: its reasoning is copied, the folded ones' is not.
    await scrollTo(first + 21)
    await session.click(await session.findElement(`${selector(first + 21)} .think-header`))
    await scrollTo(first)
    await press(`${selector(first)} .plain-text`)
    await scrollTo(last)
    expect(await isDrawn(first + 20)).toBe(false)
    await press(`${selector(last)} .message-content-area p`, true)
    // The list draws again as the reader moves on: the message where the selection began stays, holding its start.
    await session.executeAsync('const [done] = arguments; document.querySelector(".msg-list").scrollTop -= 40; requestAnimationFrame(() => requestAnimationFrame(done))')
    expect(await isDrawn(first)).toBe(true)
    await session.performActions([
      { type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: KEYS.CONTROL }, { type: 'keyDown', value: 'c' }, { type: 'keyUp', value: 'c' }, { type: 'keyUp', value: KEYS.CONTROL }] },
    ])
    const clipboard = () => run('xclip', ['-o', '-selection', 'clipboard'], { ...process.env, DISPLAY: reading.display })
    const copied = await waitFor('the selection on the clipboard', async () => {
      const text = await clipboard().catch(() => '')
      return text.includes(seededQuestion(last - 1)) ? text : undefined
    })

    // The first question from the point pressed on, the last answer up to the point pressed with Shift.
    const firstLine = copied.split('\n')[0]
    expect(firstLine.length).toBeGreaterThan(0)
    expect(firstLine.length).toBeLessThan(seededQuestion(first).length)
    expect(seededQuestion(first).endsWith(firstLine)).toBe(true)
    const lastLine = copied.trimEnd().split('\n').at(-1) ?? ''
    expect(lastLine.length).toBeGreaterThan(0)
    expect(ANSWERS[((last - 1) / 2) % ANSWERS.length].startsWith(lastLine)).toBe(true)

    // Every question between, in order, each followed by its answer.
    let from = copied.indexOf(firstLine) + firstLine.length
    for (let index = first + 2; index < last; index += 2) {
      const at = copied.indexOf(seededQuestion(index), from)
      expect(at, seededQuestion(index)).toBeGreaterThan(from)
      expect(copied.slice(from, at), `the answer before ${seededQuestion(index)}`).toContain('That is all.')
      from = at + seededQuestion(index).length
    }
    expect(copied.split('Weighing the').length - 1).toBe(1)
    const reasoningAt = copied.indexOf('Weighing the')
    expect(reasoningAt).toBeGreaterThan(copied.indexOf(seededQuestion(first + 20)))
    expect(reasoningAt).toBeLessThan(copied.indexOf(seededQuestion(first + 22)))
  })
})
