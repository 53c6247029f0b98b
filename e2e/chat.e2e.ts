// Conversations on Chromium's real IndexedDB against the provider emulator, through a test-only harness page
// that runs the page's own stores and composables.
import type { Page } from 'playwright-core'
import { describe, expect, it } from 'vitest'
import type { ChatHarness } from '../tools/test-support/harness-pages/chat/main'
import { useEmulatedHarness } from './support/emulatedHarness'

declare const chatHarness: ChatHarness

const API_KEY = 'sk-e2e'
const MODEL = 'emulated-model'
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/

const harness = useEmulatedHarness('chat', API_KEY)

const chatRequests = () => harness.emulator.requests.filter((request) => request.kind === 'chat')
/** Title requests are the only ones that do not stream. */
const titleRequests = () => chatRequests().filter((request) => request.body.stream !== true)

/** A fresh page on empty databases, with the emulator as its default custom provider. */
async function openHarness(options: { titles?: boolean } = {}): Promise<Page> {
  const page = await harness.browser.context.newPage()
  await page.goto(`${harness.server.url}/index.html`)
  await page.waitForFunction(() => 'chatHarness' in window)
  await page.evaluate(async () => {
    localStorage.clear()
    await Promise.all([chatHarness.chatDatabase, chatHarness.messageDatabase].map((database) => database.delete()))
  })
  // The stores read local storage when the page starts: start again on the emptied storage.
  await page.reload()
  await page.waitForFunction(() => 'chatHarness' in window)
  await page.evaluate((setup) => chatHarness.configure(setup).then(() => undefined), {
    baseUrl: harness.emulator.baseUrls.openai,
    apiKey: API_KEY,
    model: MODEL,
    titles: options.titles ?? false,
  })
  return page
}

function waitUntilSettled(page: Page, chatId: string): Promise<unknown> {
  return page.waitForFunction((id) => !chatHarness.isBusy(id), chatId)
}

/** Sends from the page and waits for the answer; answers the conversation id. */
async function send(page: Page, text: string): Promise<string> {
  const sent = await page.evaluate((question) => chatHarness.send(question), text)
  expect(sent).toEqual({ success: true })
  const chatId = await page.evaluate(() => chatHarness.currentChatId())
  await waitUntilSettled(page, chatId)
  return chatId
}

describe('a conversation on real IndexedDB', () => {
  it('sends a first message from the draft, moves to the conversation and streams the answer to completion', async () => {
    const page = await openHarness()
    harness.emulator.script({ pieces: ['<think>', 'Pondering', '</think>', 'Steep it', ' for three minutes.'], delayMs: 10 })
    expect(await page.evaluate(() => chatHarness.route())).toBe('/')
    const chatId = await send(page, 'How do I brew tea?')
    expect(chatId).toMatch(UUID)
    expect(await page.evaluate(() => chatHarness.route())).toBe(`/chat/${chatId}`)
    expect(await page.evaluate(() => location.hash)).toBe(`#/chat/${chatId}`)

    const stored = await page.evaluate((id) => chatHarness.stored(id), chatId)
    expect(stored.map((record) => [record.role, record.status, record.content])).toEqual([
      ['user', 'completed', 'How do I brew tea?'],
      ['assistant', 'completed', 'Steep it for three minutes.'],
    ])
    expect(stored[1]).toMatchObject({ thinkContent: 'Pondering', model: MODEL, provider: 'openai' })
    const answerId = stored[1].id
    expect(await page.evaluate((id) => chatHarness.storedStatuses(id), answerId)).toEqual(['waiting', 'thinking', 'completed'])
    expect(await page.evaluate((id) => chatHarness.shownStatuses(id), answerId)).toEqual(['waiting', 'thinking', 'generating', 'completed'])
    expect(await page.evaluate((id) => chatHarness.chatRecord(id), chatId)).toMatchObject({ short: 'How do I brew tea?', messageCount: 2 })
    expect(await page.evaluate((id) => chatHarness.listEntry(id), chatId)).toMatchObject({ messageCount: 2, lastMsgPreview: 'Steep it for three m...' })
    expect(chatRequests()[0].headers.authorization).toBe(`Bearer ${API_KEY}`)
    await page.close()
  })

  it('sends a stored picture to the provider as a data URL', async () => {
    const page = await openHarness()
    const sent = await page.evaluate(() => chatHarness.sendWithPicture('What is this?', { bytes: [137, 80, 78, 71], name: 'cat.png', type: 'image/png' }))
    expect(sent).toEqual({ success: true })
    await waitUntilSettled(page, await page.evaluate(() => chatHarness.currentChatId()))
    expect(chatRequests()[0].body.messages).toEqual([
      {
        role: 'user',
        content: [
          { type: 'text', text: 'What is this?' },
          { type: 'image_url', image_url: { url: 'data:image/png;base64,iVBORw==' } },
        ],
      },
    ])
    await page.close()
  })

  it('regenerates an answer and retries a question, cutting and streaming again', async () => {
    const page = await openHarness()
    harness.emulator.script({ pieces: ['First answer'] })
    const chatId = await send(page, 'Q1')
    harness.emulator.script({ pieces: ['Second answer'] })
    await send(page, 'Q2')
    const [, firstAnswer, secondQuestion] = await page.evaluate((id) => chatHarness.stored(id), chatId)

    harness.emulator.script({ pieces: ['Regenerated'] })
    expect(await page.evaluate(([id, message]) => chatHarness.resend(id, message), [chatId, firstAnswer.id] as const)).toEqual({ success: true })
    await waitUntilSettled(page, chatId)
    expect((await page.evaluate((id) => chatHarness.stored(id), chatId)).map((record) => record.content)).toEqual(['Q1', 'Regenerated'])
    expect(chatRequests().at(-1)?.body.messages).toEqual([{ role: 'user', content: 'Q1' }])
    expect(await page.evaluate((id) => chatHarness.shown(id), chatId)).toMatchObject([{ content: 'Q1' }, { content: 'Regenerated', status: 'completed' }])
    expect(secondQuestion.content).toBe('Q2')

    const [question] = await page.evaluate((id) => chatHarness.stored(id), chatId)
    harness.emulator.script({ pieces: ['Retried'] })
    expect(await page.evaluate(([id, message]) => chatHarness.resend(id, message), [chatId, question.id] as const)).toEqual({ success: true })
    await waitUntilSettled(page, chatId)
    const stored = await page.evaluate((id) => chatHarness.stored(id), chatId)
    expect(stored.map((record) => [record.content, record.status])).toEqual([
      ['Q1', 'completed'],
      ['Retried', 'completed'],
    ])
    expect(await page.evaluate((id) => chatHarness.chatRecord(id), chatId)).toMatchObject({ messageCount: 2, lastMsgPreview: 'Retried' })
    await page.close()
  })

  it('titles the conversation after the first exchange, and asks for no second title after a regenerate', async () => {
    const page = await openHarness({ titles: true })
    harness.emulator.script({ pieces: ['Steep it for three minutes.'] })
    harness.emulator.script({ pieces: ['"泡茶方法"'] })
    const chatId = await send(page, 'How do I brew tea?')
    await page.waitForFunction((id) => chatHarness.listEntry(id)?.short === '泡茶方法', chatId)
    expect(await page.evaluate((id) => chatHarness.chatRecord(id), chatId)).toMatchObject({ short: '泡茶方法' })
    expect(titleRequests()).toHaveLength(1)

    const [, answer] = await page.evaluate((id) => chatHarness.stored(id), chatId)
    harness.emulator.script({ pieces: ['Five minutes for black tea.'] })
    await page.evaluate(([id, message]) => chatHarness.resend(id, message), [chatId, answer.id] as const)
    await waitUntilSettled(page, chatId)
    await page.waitForTimeout(200)
    expect(titleRequests()).toHaveLength(1)
    expect(chatRequests()).toHaveLength(3)
    await page.close()
  })

  it('shows an answer cut off by a reload as an error that can be regenerated', async () => {
    const page = await openHarness()
    harness.emulator.script({ pieces: Array.from({ length: 200 }, (_, index) => `piece ${index} `), delayMs: 25 })
    await page.evaluate(() => chatHarness.send('Tell me a long story'))
    const chatId = await page.evaluate(() => chatHarness.currentChatId())
    await page.waitForFunction((id) => chatHarness.shown(id)[1]?.status === 'generating', chatId)
    // What arrived is stored while the answer streams, a few seconds behind at most.
    await expect.poll(async () => (await page.evaluate((id) => chatHarness.stored(id), chatId))[1]?.content, { timeout: 10_000 }).toMatch(/^piece 0 piece 1 /)
    await page.reload()
    await page.waitForFunction(() => 'chatHarness' in window)
    await page.evaluate((setup) => chatHarness.configure(setup).then(() => undefined), { baseUrl: harness.emulator.baseUrls.openai, apiKey: API_KEY, model: MODEL })
    const [, left] = await page.evaluate((id) => chatHarness.stored(id), chatId)
    expect(left.status).toBe('thinking')

    await page.evaluate((id) => chatHarness.open(id), chatId)
    const [, cut] = await page.evaluate((id) => chatHarness.shown(id), chatId)
    expect(cut).toMatchObject({ status: 'error', errorMsg: '回答已中断：生成过程中页面被关闭或重新加载', content: left.content })
    expect((await page.evaluate((id) => chatHarness.stored(id), chatId))[1]).toMatchObject({ status: 'error', content: left.content })

    harness.emulator.reset()
    harness.emulator.script({ pieces: ['A short story.'] })
    expect(await page.evaluate(([id, message]) => chatHarness.resend(id, message), [chatId, cut.id] as const)).toEqual({ success: true })
    await waitUntilSettled(page, chatId)
    expect((await page.evaluate((id) => chatHarness.shown(id), chatId)).map((message) => [message.content, message.status])).toEqual([
      ['Tell me a long story', 'completed'],
      ['A short story.', 'completed'],
    ])
    await page.close()
  })
})
