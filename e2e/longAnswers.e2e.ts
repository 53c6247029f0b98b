// Long answers in the built page in Chromium: drawn as short ones are (one list, highlighted code with its copy
// button, no raw reference marks), and never shown as raw Markdown while a conversation holding one opens.
import type { Locator, Page } from 'playwright-core'
import { describe, expect, it } from 'vitest'
import { useChatApp } from './support/chatApp'

const chat = useChatApp()
const open = () => chat.open()

/** Cut into pieces of about the size a provider streams. */
function pieces(text: string, size = 200): string[] {
  const result: string[] = []
  for (let start = 0; start < text.length; start += size) result.push(text.slice(start, start + size))
  return result
}

/** Asks a question whose answer streams as `answer`, and waits until the answer is stored and shows `ending`. */
async function ask(page: Page, question: string, answer: string, ending: string): Promise<void> {
  chat.app.emulator.script({ pieces: pieces(answer), delayMs: 2 })
  const box = page.locator('textarea:visible')
  await box.fill(question)
  await box.press('Enter')
  await page.waitForURL(/#\/chat\/[0-9a-f-]{36}$/)
  await page.waitForFunction(
    (text) => {
      const answers = document.querySelectorAll('.message-container[data-role="assistant"]')
      const last = answers[answers.length - 1]
      return last?.querySelector('.assistant-footer') !== null && (last as HTMLElement | undefined)?.innerText.includes(text)
    },
    ending,
    { timeout: 60_000 },
  )
}

/** The errors the page throws from now on, its workers' included. */
function pageErrors(page: Page): string[] {
  const errors: string[] = []
  page.on('pageerror', (error) => errors.push(String(error)))
  return errors
}

/** The code block of the answers, checked to be the only one, labelled with `language`, with its copy button. */
async function theOneCodeBlock(page: Page, language: string): Promise<Locator> {
  const block = page.locator('.message-container[data-role="assistant"] .code-block-container')
  expect(await block.count()).toBe(1)
  expect(await block.locator('.language-label').innerText()).toBe(language)
  expect(await block.locator('.copy-button').count()).toBe(1)
  return block
}

const filler = (count: number) => Array.from({ length: count }, (_, index) => `Paragraph ${index} of the answer, with **bold** words.\n\n`).join('')

/** `count` sections, each a heading, `paragraphs` paragraphs, a code block and a list; then a line `ending`. */
function sectionedAnswer(count: number, paragraphs: number, ending: string): string {
  const section = (index: number) => `## Section ${index}\n\n${filler(paragraphs)}\`\`\`py\nprint(${index})\n\`\`\`\n\n- point ${index}\n- another\n\n`
  return Array.from({ length: count }, (_, index) => section(index)).join('') + `${ending}\n`
}

/** A program of about 15 KB. */
const PROGRAM = Array.from({ length: 400 }, (_, line) => `    const value${line} = compute(${line}) // step ${line}`).join('\n')

describe('a long answer', () => {
  it('keeps a 100-item loose numbered list one list numbered 1 to 100, and its reference marks drawn', async () => {
    const page = await open()
    const list = Array.from({ length: 100 }, (_, index) => `${index + 1}. Item ${index + 1} [参考 ${index % 3}][ref${index % 3}] and a note[^n${index % 4}]`).join('\n\n')
    const definitions = ['[ref0]: https://r.example/0', '[ref1]: https://r.example/1', '[ref2]: https://r.example/2', '[^n0]: Zero.', '[^n1]: One.', '[^n2]: Two.', '[^n3]: Three.'].join('\n\n')
    await ask(page, 'A long list, please.', `${filler(60)}${list}\n\nThat was the list.\n\n${definitions}\n`, 'That was the list.')
    const drawn = await page.evaluate(() => {
      const answer = document.querySelectorAll('.message-container[data-role="assistant"]')[0] as HTMLElement
      const lists = Array.from(answer.querySelectorAll('.message-content-area ol')).filter((list) => !list.parentElement?.closest('ol'))
      const items = lists.map((list) => list.querySelectorAll(':scope > li').length)
      return { lists: lists.length, items, start: lists[0]?.getAttribute('start') ?? '1', raw: (answer.innerText.match(/\[\^n\d\]|\]\[ref\d\]/g) ?? []).length }
    })
    expect(drawn).toEqual({ lists: 1, items: [100], start: '1', raw: 0 })
  })

  it('highlights a 15 KB code block, with its language label and copy button, streaming and stored', async () => {
    const page = await open()
    const answer = `${filler(20)}\`\`\`js\n${PROGRAM}\n\`\`\`\n\nThe program ends here.\n`
    expect(PROGRAM.length).toBeGreaterThan(15 * 1024)
    await ask(page, 'A long program, please.', answer, 'The program ends here.')
    const block = await theOneCodeBlock(page, 'js')
    expect(await block.locator('.hljs-keyword').count()).toBeGreaterThan(300)
    await page.reload()
    await block.locator('.hljs-keyword').first().waitFor()
    expect(await block.locator('.hljs-keyword').count()).toBeGreaterThan(300)
    expect(await block.locator('.copy-button').count()).toBe(1)
  })

  it('draws a 400 KB code block streamed in small pieces, with its label and copy button, and the text after it', async () => {
    const page = await open()
    const errors = pageErrors(page)
    const program = Array.from({ length: 10000 }, (_, line) => `let value${line} = compute(${line}) // step ${line}`).join('\n')
    const answer = `Here it is.\n\n\`\`\`js\n${program}\n\`\`\`\n\nThe huge program ends here.\n`
    expect(answer.length).toBeGreaterThan(400 * 1024)
    await ask(page, 'A huge program, please.', answer, 'The huge program ends here.')
    const block = await theOneCodeBlock(page, 'js')
    expect(await block.innerText()).toContain('let value9999 = compute(9999) // step 9999')
    expect(errors).toEqual([])
  })
})

describe('a table of 3,000 rows', () => {
  it('draws only the rows near the screen, each where it belongs, and the rows at the top once scrolled there', async () => {
    const page = await open()
    const row = (cells: string[]) => `| ${cells.join(' | ')} |\n`
    const columns = Array.from({ length: 12 }, (_, column) => column)
    const table = row(columns.map((column) => `列 ${column + 1}`)) + row(columns.map(() => '---')) + Array.from({ length: 3000 }, (_, index) => row(columns.map((column) => `r${index}c${column}`))).join('')
    await ask(page, 'A huge table, please.', `${table}\nThe table ends here.\n`, 'The table ends here.')
    const drawnRows = () => page.evaluate(() => Array.from(document.querySelectorAll('.markdown-table tr:not(.markdown-table-spacer)'), (row) => row.querySelector('td')?.textContent ?? ''))
    const atEnd = await drawnRows()
    expect(atEnd.length).toBeLessThan(300)
    expect(atEnd).toContain('r2999c0')
    // Every drawn row is in its place: its body's rows, in order.
    const bodiesInOrder = await page.evaluate(() =>
      Array.from(document.querySelectorAll('.markdown-table tbody')).every((body, index) => {
        const cells = Array.from(body.querySelectorAll('tr:not(.markdown-table-spacer) td:first-child'), (cell) => cell.textContent)
        return cells.every((cell, row) => cell === (index === 0 && row === 0 ? '列 1' : `r${index * 25 + row - 1}c0`))
      }),
    )
    expect(bodiesInOrder).toBe(true)
    await page.evaluate(() => document.querySelector('.markdown-table tbody')?.scrollIntoView())
    await page.waitForFunction(() => document.querySelector('.markdown-table tbody')?.textContent?.includes('r0c0'), undefined, { timeout: 10_000 })
    const atTop = await drawnRows()
    expect(atTop).toContain('r0c0')
    expect(atTop.length).toBeLessThan(300)
  })
})

/** Watches every frame from the next document on: records each frame where an answer shows Markdown marks as text. */
async function watchForRawMarkdown(page: Page): Promise<void> {
  const watch = () => {
    const state = window as unknown as { rawFrames: string[]; watchedFrames: number }
    state.rawFrames = []
    state.watchedFrames = 0
    const look = () => {
      state.watchedFrames += 1
      for (const area of document.querySelectorAll<HTMLElement>('.message-container[data-role="assistant"] .message-content-area')) {
        const raw = /^(?:```|## )/m.exec(area.innerText)
        if (raw) state.rawFrames.push(raw[0])
      }
      requestAnimationFrame(look)
    }
    requestAnimationFrame(look)
  }
  await page.context().addInitScript(watch)
  await page.evaluate(watch)
}

describe('opening a conversation whose last answer is 21 KB', () => {
  it('never shows a frame of raw Markdown, by navigating inside the app or loading its address', async () => {
    const page = await open()
    const answer = sectionedAnswer(110, 3, 'The end of the answer.')
    expect(answer.length).toBeGreaterThan(21 * 1024)
    await ask(page, 'A 21 KB answer, please.', answer, 'The end of the answer.')
    const address = page.url()

    await watchForRawMarkdown(page)
    await page.locator('[data-testid="new-chat"]').click()
    await page.waitForURL((url) => !url.hash.includes('/chat/'))
    await page.locator('.chat-item').first().click()
    await page.getByText('The end of the answer.').waitFor()
    await page.waitForTimeout(300)
    const byNavigation = await page.evaluate(() => (window as unknown as { rawFrames: string[] }).rawFrames)

    await page.goto('about:blank')
    await page.goto(address)
    await page.getByText('The end of the answer.').waitFor()
    await page.waitForTimeout(300)
    const byAddress = await page.evaluate(() => {
      const { rawFrames, watchedFrames } = window as unknown as { rawFrames: string[]; watchedFrames: number }
      return { rawFrames, watchedFrames }
    })
    expect({ byNavigation, byAddress: byAddress.rawFrames }).toEqual({ byNavigation: [], byAddress: [] })
    expect(byAddress.watchedFrames).toBeGreaterThan(5)
  })
})

describe('opening a conversation whose last answer is 60 KB', () => {
  it('draws the end on screen first, the rest group by group, and ends with all the streamed answer drawn', async () => {
    const page = await open()
    const answer = sectionedAnswer(400, 2, 'The end of the long answer.')
    expect(answer.length).toBeGreaterThan(60 * 1024)
    await ask(page, 'A 60 KB answer, please.', answer, 'The end of the long answer.')
    const drawnText = () => page.evaluate(() => (document.querySelector('.message-container[data-role="assistant"] .message-content-area') as HTMLElement).innerText)
    const streamed = await drawnText()

    // Each frame from the next document on: whether the answer's end is drawn, and how many of its groups are not yet.
    await page.context().addInitScript(() => {
      const frames: { end: boolean; waiting: number }[] = []
      ;(window as unknown as { answerFrames: typeof frames }).answerFrames = frames
      const look = () => {
        const area = document.querySelector('.message-container[data-role="assistant"] .message-content-area')
        if (area) frames.push({ end: area.textContent?.includes('The end of the long answer.') ?? false, waiting: area.querySelectorAll('.markdown-pending').length })
        requestAnimationFrame(look)
      }
      requestAnimationFrame(look)
    })
    await page.reload()
    await page.waitForFunction(() => {
      const area = document.querySelector('.message-container[data-role="assistant"] .message-content-area')
      return area?.textContent?.includes('The end of the long answer.') && area.querySelector('.markdown-pending') === null
    })
    const frames = await page.evaluate(() => (window as unknown as { answerFrames: { end: boolean; waiting: number }[] }).answerFrames)
    const firstWithGroups = frames.find((frame) => frame.end || frame.waiting > 1)
    expect(firstWithGroups?.end, 'the end is drawn with the first groups').toBe(true)
    expect(frames.some((frame) => frame.end && frame.waiting > 0), 'groups far from the screen are drawn later').toBe(true)
    expect(await drawnText()).toBe(streamed)
  })
})
