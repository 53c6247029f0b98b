// Reading a conversation in Chromium: the message list, the message views and the Markdown renderer on a test-only
// harness page that shows the list of the current conversation, with answers streamed from the provider emulator.
import type { Page } from 'playwright-core'
import { describe, expect, it } from 'vitest'
import type { MessagesHarness } from '../tools/test-support/harness-pages/messages/main'
import { useEmulatedHarness } from './support/emulatedHarness'
import { openMessagesHarness } from '../tools/test-support/messagesHarness'

declare const messagesHarness: MessagesHarness

const API_KEY = 'sk-e2e-reading'
const MODEL = 'emulated-model'

const harness = useEmulatedHarness('messages', API_KEY, { permissions: ['clipboard-read', 'clipboard-write'] })

/** A fresh page on empty storage with the emulator as its default provider. */
function openHarness(): Promise<Page> {
  return openMessagesHarness(harness.browser.context, `${harness.server.url}/index.html`, { baseUrl: harness.emulator.baseUrls.openai, apiKey: API_KEY, model: MODEL })
}

/** Sends a question; answers the conversation's id once the answer streamed to its end. */
async function sendAndSettle(page: Page, text: string): Promise<string> {
  const sent = await page.evaluate((question) => messagesHarness.send(question), text)
  expect(sent).toEqual({ success: true })
  const chatId = await page.evaluate(() => messagesHarness.currentChatId())
  await page.waitForFunction((id) => !messagesHarness.isBusy(id), chatId)
  return chatId
}

const answer = (page: Page) => page.locator('.message-container[data-role="assistant"]').last()
const distance = (page: Page) => page.evaluate(() => messagesHarness.distanceFromBottom())

describe('a streamed answer', () => {
  it('shows reasoning live, then the answer with an open fence as a code block, and ends as a fresh render would', async () => {
    const page = await openHarness()
    harness.emulator.script({
      pieces: [
        '<think>',
        'Weighing <b>options</b>',
        '</think>',
        'First paragraph stays.\n\n',
        'Here is code:\n\n```js\nconst cups = 3\n',
        'console.log(cups)\n',
        '```\n\nDone, **enjoy**.',
      ],
      delayMs: 1000,
    })
    await page.evaluate(() => messagesHarness.send('How do I steep tea?'))

    // While the reasoning streams: its title, the spinning star and the text as it was written, tags included.
    await page.waitForFunction(
      () =>
        document.querySelector('.think-title')?.textContent === '模型正在思考中' &&
        document.querySelector('.thinking-icon') !== null &&
        document.querySelector('.animated-text')?.textContent === 'Weighing <b>options</b>' &&
        document.querySelector('.animated-text b') === null,
    )

    // The answer text streams: the title no longer says the model is thinking, and a fence that is still open
    // already renders as a code block.
    await page.waitForFunction(() => {
      const code = document.querySelector('.code-block-container pre code')?.textContent ?? ''
      const ready =
        document.querySelector('.think-title')?.textContent === '思考过程' &&
        document.querySelector('.toggle-icon') !== null &&
        document.querySelector('.code-block-container .language-label')?.textContent === 'js' &&
        code.includes('const cups = 3') &&
        !code.includes('console.log') &&
        document.querySelector('.assistant-footer') === null
      if (ready) Object.assign(window, { firstParagraph: document.querySelector('.message-content-area p') })
      return ready
    })

    const chatId = await page.evaluate(() => messagesHarness.currentChatId())
    await page.waitForFunction((id) => !messagesHarness.isBusy(id), chatId, { timeout: 30_000 })
    // The first paragraph kept its element while the later blocks streamed in.
    expect(
      await page.evaluate(() => {
        const kept = (window as unknown as { firstParagraph: Element }).firstParagraph
        return kept.isConnected && kept === document.querySelector('.message-content-area p') && kept.textContent
      }),
    ).toBe('First paragraph stays.')
    expect(await page.locator('.code-block-container pre code').innerText()).toBe('const cups = 3\nconsole.log(cups)')
    expect(await page.locator('.code-block-container .hljs-keyword').count()).toBeGreaterThan(0)
    expect(await page.locator('.think-body').isVisible()).toBe(false)
    await expect.poll(() => answer(page).locator('.assistant-actions button').count()).toBe(3)

    // The finished answer is exactly what a fresh render of the stored conversation shows.
    const streamed = await answer(page).locator('.message-content-area').innerHTML()
    await page.evaluate(() => messagesHarness.toDraft())
    await page.evaluate((id) => messagesHarness.open(id), chatId)
    await page.waitForSelector('.message-container[data-role="assistant"] .code-block-container')
    expect(await answer(page).locator('.message-content-area').innerHTML()).toBe(streamed)

    // The folded reasoning opens on a click, rendered as Markdown (its tag dropped as raw HTML).
    await answer(page).locator('.think-header').click()
    await expect.poll(() => answer(page).locator('.think-content-rendered').innerText()).toBe('Weighing options')
  })

  it('renders raw HTML as nothing and runs none of it; refused addresses stay text', async () => {
    const page = await openHarness()
    harness.emulator.script({
      pieces: [
        '<img src="missing.png" onerror="window.pwned = 1">\n\n<script>window.pwned = 2</script>\n\n',
        'Text <img src=x onerror="window.pwned = 3"> and [a link](javascript:window.pwned=4) and ',
        '![a picture](javascript:window.pwned=5) and [fine](https://example.com).',
      ],
    })
    await sendAndSettle(page, 'Show me HTML')
    await page.waitForTimeout(200)
    const content = answer(page).locator('.message-content-area')
    expect(await content.locator('img, script').count()).toBe(0)
    expect(await content.locator('a').evaluateAll((links) => links.map((link) => link.getAttribute('href')))).toEqual(['https://example.com'])
    expect(await content.innerText()).toContain('a link and a picture and fine.')
    expect(await page.evaluate(() => (window as { pwned?: number }).pwned)).toBeUndefined()
  })

  it('copies the raw code of a block to the clipboard', async () => {
    const page = await openHarness()
    harness.emulator.script({ pieces: ['```html\n<b>bold</b> & "quoted"\n```'] })
    await sendAndSettle(page, 'Code please')
    await page.locator('.code-block-container .copy-button').click()
    await expect.poll(() => page.locator('.code-block-container .copy-button').innerText()).toBe('已复制')
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('<b>bold</b> & "quoted"')
  })

  it('colours code after the theme class, not the system preference', async () => {
    const page = await openHarness()
    await page.emulateMedia({ colorScheme: 'light' })
    harness.emulator.script({ pieces: ['```js\nconst a = 1\n```'] })
    await sendAndSettle(page, 'Code')
    const keywordColour = () => page.locator('.hljs-keyword').first().evaluate((element) => getComputedStyle(element).color)
    expect(await keywordColour()).toBe('rgb(215, 58, 73)')
    await page.evaluate(() => document.documentElement.classList.add('dark'))
    expect(await keywordColour()).toBe('rgb(255, 123, 114)')
  })
})

describe('an answer that fails', () => {
  it('shows the alert with the error and keeps regenerate, copy and delete', async () => {
    const page = await openHarness()
    // The client tries a failed request twice more before it gives up.
    harness.emulator.script({ status: 500, message: 'The emulated server broke', times: 3 })
    await sendAndSettle(page, 'Hello?')
    await expect.poll(() => answer(page).locator('[data-slot="alert-title"]').innerText()).toBe('消息发送失败')
    expect(await answer(page).locator('[data-slot="alert-description"]').innerText()).toContain('The emulated server broke')
    expect(await answer(page).locator('.assistant-actions button').evaluateAll((buttons) => buttons.map((button) => button.getAttribute('aria-label')))).toEqual([
      '重新生成',
      '复制',
      '删除',
    ])

    harness.emulator.script({ pieces: ['Back again.'] })
    await answer(page).locator('button[aria-label="重新生成"]').click()
    await expect.poll(() => answer(page).locator('.message-content-area').innerText()).toBe('Back again.')
    expect(await page.locator('[data-slot="alert"]').count()).toBe(0)
  })
})

describe('the token pill', () => {
  it('shows the stored total with its parts, and follows the setting', async () => {
    const page = await openHarness()
    const chatId = await page.evaluate(() => messagesHarness.seed({ count: 2, answer: 'Counted.' }))
    await page.evaluate((id) => messagesHarness.open(id), chatId)
    const pill = answer(page).locator('.token-info')
    await expect.poll(() => pill.innerText()).toBe('30T')
    await pill.hover()
    await expect.poll(() => page.locator('[data-slot="tooltip-content"]').first().innerText()).toContain('提示: 10 | 输出: 20 | 总计: 30')
    await page.evaluate(() => messagesHarness.setShowTokenUsage(false))
    await expect.poll(() => pill.count()).toBe(0)
    expect(await answer(page).locator('.model-info').innerText()).toBe('seed-model')
  })
})

describe('editing and deleting from the list', () => {
  it('stores an edited question and deletes an answer, each with its toast', async () => {
    const page = await openHarness()
    harness.emulator.script({ pieces: ['An answer.'] })
    const chatId = await sendAndSettle(page, 'Original\nquestion')
    const question = page.locator('.message-container[data-role="user"]')
    expect(await question.locator('.plain-text').evaluate((element) => getComputedStyle(element).whiteSpace)).toBe('pre-wrap')
    expect(await question.locator('.plain-text').innerText()).toBe('Original\nquestion')

    await question.locator('button[aria-label="编辑"]').click()
    const field = page.locator('[data-slot="dialog-content"] textarea')
    expect(await field.inputValue()).toBe('Original\nquestion')
    await field.fill('Edited question')
    await page.locator('[data-slot="dialog-footer"] button:text-is("保存")').click()
    await page.waitForSelector('.n-message__content:text-is("消息已编辑")')
    expect(await question.locator('.plain-text').innerText()).toBe('Edited question')

    await answer(page).locator('button[aria-label="删除"]').click()
    await page.waitForSelector('.n-message__content:text-is("消息已删除")')
    expect(await page.locator('.message-container').count()).toBe(1)
    const stored = await page.evaluate((id) => messagesHarness.stored(id), chatId)
    expect(stored.map((record) => [record.role, record.content])).toEqual([['user', 'Edited question']])
  })
})

describe('following the bottom', () => {
  /** A conversation taller than the list, open on screen. */
  async function tallConversation(page: Page): Promise<string> {
    const chatId = await page.evaluate(() => messagesHarness.seed({ count: 20, answer: 'A paragraph that takes some room.\n\n'.repeat(4) }))
    await page.evaluate((id) => messagesHarness.open(id), chatId)
    await page.waitForSelector(`[data-message-id="${chatId}-00019"]`)
    return chatId
  }

  const contentLength = (page: Page) => answer(page).evaluate((element) => element.textContent?.length ?? 0)

  /** Waits for the next streamed piece to be drawn. */
  async function nextPiece(page: Page): Promise<void> {
    const before = await contentLength(page)
    await expect.poll(() => contentLength(page), { timeout: 10_000 }).toBeGreaterThan(before)
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))))
  }

  it('follows a streaming answer from 99 px above the bottom, not from 100 px, and offers the button', async () => {
    const page = await openHarness()
    await tallConversation(page)
    harness.emulator.script({ pieces: Array.from({ length: 8 }, (_, index) => `Piece ${index} `), delayMs: 700 })
    await page.evaluate(() => messagesHarness.send('Stream slowly'))
    await nextPiece(page)
    expect(await distance(page)).toBeLessThan(1)

    await page.evaluate(() => messagesHarness.scrollAboveBottom(99))
    await nextPiece(page)
    expect(await distance(page)).toBeLessThan(1)
    expect(await page.locator('.scroll-to-bottom-btn').count()).toBe(0)

    await page.evaluate(() => messagesHarness.scrollAboveBottom(100))
    await page.waitForSelector('.scroll-to-bottom-btn')
    await nextPiece(page)
    expect(await distance(page)).toBeGreaterThanOrEqual(100)

    await page.locator('.scroll-to-bottom-btn').click()
    await expect.poll(() => distance(page)).toBeLessThan(1)
    await expect.poll(() => page.locator('.scroll-to-bottom-btn').count()).toBe(0)
  })

  it('keeps following when one piece adds a block taller than 100 px', async () => {
    const page = await openHarness()
    await tallConversation(page)
    const tallBlock = '```\n' + Array.from({ length: 20 }, (_, index) => `line ${index}`).join('\n') + '\n```\n\n'
    harness.emulator.script({ pieces: ['Before the code.\n\n', tallBlock, 'After the code.'], delayMs: 700 })
    await page.evaluate(() => messagesHarness.send('Code at once'))
    await answer(page).locator('.code-block-container').waitFor()
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50))))
    expect(await page.locator('.message-container[data-role="assistant"]').last().locator('.code-block-container').evaluate((block) => block.getBoundingClientRect().height)).toBeGreaterThan(100)
    expect(await distance(page)).toBeLessThan(1)
  })

  it('follows the last answer growing with no message changed (a block drawn after its text came) only from near the bottom', async () => {
    const page = await openHarness()
    await tallConversation(page)
    /** Grows the last answer by 300 px twice, a frame apart, as a block laid out late would. */
    const growLastAnswer = async () => {
      for (let step = 0; step < 2; step += 1) {
        await page.evaluate(() => {
          const answers = document.querySelectorAll('.message-container[data-role="assistant"] .message-content-area')
          const block = document.createElement('div')
          block.style.height = '300px'
          answers[answers.length - 1].append(block)
        })
        await nextFrames(page)
      }
    }
    for (const { above, follows } of [
      { above: 0, follows: true },
      { above: 99, follows: true },
      { above: 300, follows: false },
      // Back near the end, the list follows again.
      { above: 50, follows: true },
    ]) {
      await page.evaluate((distance) => messagesHarness.scrollAboveBottom(distance), above)
      await nextFrames(page)
      const top = await scrollTop(page)
      await growLastAnswer()
      if (follows) await expect.poll(() => distance(page), { message: `from ${above} px` }).toBeLessThan(1)
      else expect({ top: await scrollTop(page), distance: await distance(page) }).toEqual({ top, distance: above + 600 })
    }
  })

  it('scrolls to a new message even from far above', async () => {
    const page = await openHarness()
    const chatId = await tallConversation(page)
    await page.evaluate(() => messagesHarness.scrollAboveBottom(100_000))
    harness.emulator.script({ pieces: ['Short answer.'] })
    await page.evaluate(() => messagesHarness.send('One more'))
    await page.waitForFunction((id) => !messagesHarness.isBusy(id), chatId)
    await expect.poll(() => distance(page)).toBeLessThan(1)
  })

  it('opens another conversation at its end even with the "top" setting, which stops only the send hook', async () => {
    const page = await openHarness()
    const first = await tallConversation(page)
    const second = await page.evaluate(() => messagesHarness.seed({ count: 30, answer: 'Another answer with room.\n\n'.repeat(3) }))
    await page.evaluate(() => messagesHarness.setScrollBehavior('top'))
    await page.evaluate((id) => messagesHarness.open(id), second)
    await page.waitForSelector(`[data-message-id="${second}-00029"]`)
    await expect.poll(() => distance(page)).toBeLessThan(1)

    await page.evaluate(() => messagesHarness.scrollAboveBottom(500))
    await page.evaluate(() => messagesHarness.scrollTo('bottom'))
    expect(await distance(page)).toBeCloseTo(500, 0)
    await page.evaluate(() => messagesHarness.setScrollBehavior('bottom'))
    await page.evaluate(() => messagesHarness.scrollTo('bottom', true))
    expect(await distance(page)).toBeCloseTo(500, 0)
    await page.evaluate(() => messagesHarness.scrollTo('bottom'))
    expect(await distance(page)).toBeLessThan(1)

    await page.evaluate((id) => messagesHarness.open(id), first)
    await page.waitForSelector(`[data-message-id="${first}-00019"]`)
    await expect.poll(() => distance(page)).toBeLessThan(1)
  })
})

describe('pictures of a user message', () => {
  it('shows a stored picture as a 128 px tile above the bubble', async () => {
    const page = await openHarness()
    harness.emulator.script({ pieces: ['Nice picture.'] })
    // A 1 x 1 PNG.
    const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64')
    await page.evaluate((bytes) => messagesHarness.sendWithPicture('Look', { bytes, name: 'dot.png', type: 'image/png' }), [...png])
    const tile = page.locator('.user-images-grid img')
    await expect.poll(() => tile.count()).toBe(1)
    await expect.poll(() => tile.evaluate((image) => (image as HTMLImageElement).complete && image.getBoundingClientRect().width)).toBe(128)
    expect(await tile.getAttribute('alt')).toBe('dot.png')
  })
})

// A long conversation: the list keeps in the page only the messages near the screen, and every way of moving
// through the conversation, streaming into it and editing it still works with the other messages left out.
/** Answers of different heights, so that estimates and measured heights differ. */
const ANSWERS = [
  'Short answer.',
  'A paragraph that takes some room and wraps over more than one line in the list. '.repeat(6),
  '```js\n' + Array.from({ length: 14 }, (_, index) => `console.log(${index})`).join('\n') + '\n```',
  '| tea | minutes |\n| --- | --- |\n' + Array.from({ length: 6 }, (_, index) => `| kind ${index} | ${index + 2} |`).join('\n'),
]
/** Far more messages drawn than this would mean that the list draws the whole conversation. */
const FEW = 30

const messageId = (chatId: string, index: number) => `${chatId}-${String(index).padStart(5, '0')}`
const drawnCount = (page: Page) => page.locator('.message-container').count()
const scrollTop = (page: Page) => page.locator('.msg-list').evaluate((list) => list.scrollTop)
const nextFrames = (page: Page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0)))))

/** A fresh page with a stored conversation of `count` messages open on screen at its end; answers its id. */
async function openConversation(count: number, answer: string | string[] = ANSWERS, reasoning?: string): Promise<{ page: Page; chatId: string }> {
  const page = await openHarness()
  const chatId = await page.evaluate((seed) => messagesHarness.seed(seed), { count, answer, reasoning })
  await page.evaluate((id) => messagesHarness.open(id), chatId)
  await page.waitForSelector(`[data-message-id="${messageId(chatId, count - 1)}"]`)
  await expect.poll(() => distance(page)).toBeLessThan(1)
  return { page, chatId }
}

/** The top of the message's element less the top of the list, in pixels. */
function offsetInList(page: Page, id: string): Promise<number> {
  return page.evaluate((messageId) => {
    const list = document.querySelector('.msg-list') as HTMLElement
    const message = document.querySelector(`[data-message-id="${messageId}"]`) as HTMLElement
    return message.getBoundingClientRect().top - list.getBoundingClientRect().top
  }, id)
}

describe('a long conversation', () => {
  it('opens at its end with only the messages near the screen in the page, and reaches its first message', async () => {
    const { page, chatId } = await openConversation(2000)
    expect(await drawnCount(page)).toBeLessThan(FEW)
    await page.evaluate(() => messagesHarness.scrollAboveBottom(100_000_000))
    await expect.poll(() => page.locator(`[data-message-id="${messageId(chatId, 0)}"]`).isVisible()).toBe(true)
    await expect.poll(() => scrollTop(page)).toBe(0)
    expect(await drawnCount(page)).toBeLessThan(FEW)
  })

  it('keeps what the reader sees in place while the messages above are drawn and measured', async () => {
    const { page } = await openConversation(400)
    for (let step = 0; step < 25; step += 1) {
      // The first message whose top is on screen, and where it is.
      const anchor = await page.evaluate(() => {
        const list = document.querySelector('.msg-list') as HTMLElement
        const top = list.getBoundingClientRect().top
        const message = Array.from(document.querySelectorAll<HTMLElement>('.message-container')).find((element) => element.getBoundingClientRect().top >= top)
        return { id: message?.dataset.messageId ?? '', offset: (message?.getBoundingClientRect().top ?? 0) - top }
      })
      await page.locator('.msg-list').evaluate((list) => (list.scrollTop -= 250))
      await nextFrames(page)
      expect(await offsetInList(page, anchor.id)).toBeCloseTo(anchor.offset + 250, 0)
    }
  })

  it('scrolls to a far message through the store hook, to the top and back to the bottom', async () => {
    const { page, chatId } = await openConversation(2000)
    await page.evaluate(() => messagesHarness.scrollTo(10))
    await expect.poll(() => page.locator(`[data-message-id="${messageId(chatId, 10)}"]`).count()).toBe(1)
    await expect.poll(async () => Math.abs(await offsetInList(page, messageId(chatId, 10)))).toBeLessThan(1)
    expect(await drawnCount(page)).toBeLessThan(FEW)

    await page.evaluate(() => messagesHarness.scrollTo('bottom'))
    await expect.poll(() => distance(page)).toBeLessThan(1)
    await page.evaluate(() => messagesHarness.scrollTo('top'))
    await expect.poll(() => scrollTop(page)).toBe(0)
    expect(await page.locator(`[data-message-id="${messageId(chatId, 0)}"]`).isVisible()).toBe(true)
  })

  it('follows an answer streamed at its bottom, updating the blocks already shown in place', async () => {
    const { page, chatId } = await openConversation(1000)
    harness.emulator.script({ pieces: Array.from({ length: 8 }, (_, index) => `Paragraph ${index} of the answer, with some words to wrap.\n\n`), delayMs: 400 })
    await page.evaluate(() => messagesHarness.send('Stream at the bottom'))
    const paragraphs = answer(page).locator('.message-content-area p')
    const first = await paragraphs.filter({ hasText: 'Paragraph 0' }).elementHandle()
    for (let shown = 2; shown <= 8; shown += 1) {
      await expect.poll(() => paragraphs.count(), { timeout: 10_000 }).toBeGreaterThanOrEqual(shown)
      // The list reaches the new end once the grown answer is measured, a frame or more later on a busy machine.
      await expect.poll(() => distance(page)).toBeLessThan(1)
    }
    await page.waitForFunction((id) => !messagesHarness.isBusy(id), chatId)
    expect(await first?.evaluate((paragraph) => paragraph.isConnected && paragraph.textContent)).toBe('Paragraph 0 of the answer, with some words to wrap.')
    expect(await drawnCount(page)).toBeLessThan(FEW)
  })

  it('edits a far message', async () => {
    const { page, chatId } = await openConversation(1000)
    const far = messageId(chatId, 100)
    await page.evaluate(() => messagesHarness.scrollTo(100))
    const question = page.locator(`[data-message-id="${far}"]`)
    await question.locator('button[aria-label="编辑"]').click()
    await page.locator('[data-slot="dialog-content"] textarea').fill('An edited far question')
    await page.locator('[data-slot="dialog-footer"] button:text-is("保存")').click()
    await page.waitForSelector('.n-message__content:text-is("消息已编辑")')
    expect(await question.locator('.plain-text').innerText()).toBe('An edited far question')
    const stored = await page.evaluate((id) => messagesHarness.stored(id), chatId)
    expect(stored[100].content).toBe('An edited far question')
  })

  it('keeps a message whose edit dialog is open while the list follows a streamed answer far from it', async () => {
    const { page, chatId } = await openConversation(40, 'Short.')
    const question = page.locator(`[data-message-id="${messageId(chatId, 36)}"]`)
    await question.locator('button[aria-label="编辑"]').click()
    const field = page.locator('[data-slot="dialog-content"] textarea')
    await field.fill('Edited while the answer streams')
    harness.emulator.script({ pieces: Array.from({ length: 6 }, (_, index) => `${`Part ${index}: a long paragraph of the answer. `.repeat(30)}\n\n`), delayMs: 300 })
    await page.evaluate(() => messagesHarness.send('A long answer, please'))
    // The answer grows far taller than the screen, and the list follows it: the messages around the one being
    // edited are no longer drawn, but that one is, with its dialog. (Saving waits for the answer's end.)
    await page.waitForFunction((id) => !messagesHarness.isBusy(id), chatId, { timeout: 20_000 })
    await expect.poll(() => distance(page)).toBeLessThan(1)
    expect(await page.locator(`[data-message-id="${messageId(chatId, 35)}"]`).count()).toBe(0)
    expect(await field.inputValue()).toBe('Edited while the answer streams')
    await page.locator('[data-slot="dialog-footer"] button:text-is("保存")').click()
    await page.waitForSelector('.n-message__content:text-is("消息已编辑")')
    const stored = await page.evaluate((id) => messagesHarness.stored(id), chatId)
    expect(stored[36].content).toBe('Edited while the answer streams')
  })

  const REASONING = 'Weighing the **options** first.'
  const thinkBody = (page: Page, chatId: string, index: number) => page.locator(`[data-message-id="${messageId(chatId, index)}"] .think-body`)

  /** Scrolls the message at this index to the top and waits until it is drawn. */
  async function scrollToDrawn(page: Page, chatId: string, index: number): Promise<void> {
    await page.evaluate((at) => messagesHarness.scrollTo(at), index)
    await page.locator(`[data-message-id="${messageId(chatId, index)}"]`).waitFor()
    await nextFrames(page)
  }

  it('keeps a reasoning block the reader opened open, and one folded folded, when its message leaves the page and comes back', async () => {
    const { page, chatId } = await openConversation(2000, ANSWERS, REASONING)
    await scrollToDrawn(page, chatId, 1000)
    const header = (index: number) => page.locator(`[data-message-id="${messageId(chatId, index)}"] .think-header`)
    await header(1001).click()
    await header(1003).click()
    await header(1003).click()
    await expect.poll(() => thinkBody(page, chatId, 1001).isVisible()).toBe(true)

    await page.evaluate(() => messagesHarness.scrollTo('bottom'))
    await expect.poll(() => page.locator(`[data-message-id="${messageId(chatId, 1001)}"]`).count()).toBe(0)
    await scrollToDrawn(page, chatId, 1000)
    expect(await thinkBody(page, chatId, 1001).isVisible()).toBe(true)
    expect(await thinkBody(page, chatId, 1001).locator('.think-content-rendered strong').innerText()).toBe('options')
    expect(await thinkBody(page, chatId, 1003).isVisible()).toBe(false)
    expect(await thinkBody(page, chatId, 1005).isVisible()).toBe(false)
  })

  it('copies a selection from one message to one 39 messages further whole, the messages not drawn between included, in order', async () => {
    const { page, chatId } = await openConversation(2000, ANSWERS, REASONING)
    const first = 1000
    const last = first + 39
    // One answer between has its reasoning opened: its reasoning is copied, the folded ones' is not.
    await scrollToDrawn(page, chatId, first + 21)
    await page.locator(`[data-message-id="${messageId(chatId, first + 21)}"] .think-header`).click()
    await scrollToDrawn(page, chatId, first)
    const question = page.locator(`[data-message-id="${messageId(chatId, first)}"] .plain-text`)
    await question.click({ position: { x: 60, y: 8 } })
    await scrollToDrawn(page, chatId, last)
    expect(await page.locator(`[data-message-id="${messageId(chatId, first + 20)}"]`).count()).toBe(0)
    await page.locator(`[data-message-id="${messageId(chatId, last)}"] .message-content-area p`).first().click({ position: { x: 80, y: 8 }, modifiers: ['Shift'] })
    // The list draws again as the reader moves on: the message where the selection began stays, holding its start.
    await page.locator('.msg-list').evaluate((list) => (list.scrollTop -= 40))
    await nextFrames(page)
    expect(await page.locator(`[data-message-id="${messageId(chatId, first)}"]`).count()).toBe(1)
    await page.keyboard.press('Control+C')
    const copied = await page.evaluate(() => navigator.clipboard.readText())

    // The first question from the point pressed on, the last answer up to the point pressed with Shift.
    const firstText = `Question ${first / 2 + 1}: how does this work?`
    const [firstLine] = copied.split('\n')
    expect(firstLine.length).toBeGreaterThan(0)
    expect(firstLine.length).toBeLessThan(firstText.length)
    expect(firstText.endsWith(firstLine)).toBe(true)
    const lastParagraph = await page.locator(`[data-message-id="${messageId(chatId, last)}"] .message-content-area p`).first().innerText()
    const lastLine = copied.split('\n').at(-1) ?? ''
    expect(lastLine.length).toBeGreaterThan(0)
    expect(lastParagraph.startsWith(lastLine)).toBe(true)

    let from = 0
    for (let index = first + 1; index < last; index += 1) {
      const mark = index % 2 === 0 ? `Question ${index / 2 + 1}: how does this work?` : `(answer ${(index + 1) / 2})`
      const at = copied.indexOf(mark, from)
      expect(at, mark).toBeGreaterThan(from)
      from = at + mark.length
    }
    expect(copied.split(REASONING).length - 1).toBe(1)
    expect(copied.indexOf(REASONING)).toBeGreaterThan(copied.indexOf(`(answer ${(first + 20) / 2})`))
    expect(copied.indexOf(REASONING)).toBeLessThan(copied.indexOf(`(answer ${(first + 22) / 2})`))
  })

  it('moves by the keys: Home and End reach either end, Page Up and Page Down a screen at a time', async () => {
    const { page, chatId } = await openConversation(2000)
    await page.locator(`[data-message-id="${messageId(chatId, 1999)}"] .message-content-area`).click()
    const height = await page.locator('.msg-list').evaluate((list) => list.clientHeight)

    await page.keyboard.press('Home')
    await expect.poll(() => scrollTop(page)).toBe(0)
    await expect.poll(() => page.locator(`[data-message-id="${messageId(chatId, 0)}"]`).isVisible()).toBe(true)
    await page.keyboard.press('PageDown')
    await expect.poll(() => scrollTop(page)).toBeGreaterThan(height / 2)
    expect(await scrollTop(page)).toBeLessThanOrEqual(height)

    await page.keyboard.press('End')
    await expect.poll(() => distance(page)).toBeLessThan(1)
    await expect.poll(() => page.locator(`[data-message-id="${messageId(chatId, 1999)}"]`).isVisible()).toBe(true)
    await nextFrames(page)
    const bottom = await scrollTop(page)
    await page.keyboard.press('PageUp')
    await expect.poll(async () => bottom - (await scrollTop(page))).toBeGreaterThan(height / 2)
    expect(bottom - (await scrollTop(page))).toBeLessThanOrEqual(height)
  })
})
