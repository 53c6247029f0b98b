// Long stored answers in the real program: drawn as one parse of the whole text draws them, whatever their size.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { waitFor } from '../../tools/test-support/native/processes'
import { seedConversation, startReadingProgram, type ReadingProgram } from '../../tools/test-support/native/seededConversation'
import type { Session } from '../../tools/test-support/native/webdriver'

const CHAT = 'native-long-answers'
const HUGE_CHAT = 'native-huge-answer'
const PROVIDER_KEY = 'custom_Long_00000000-0000-4000-8000-000000000031'
const LIST = Array.from({ length: 100 }, (_, index) => `${index + 1}. Item ${index + 1} [参考 ${index % 3}][ref${index % 3}] and a note[^n${index % 4}]`).join('\n\n')
const DEFINITIONS = ['[ref0]: https://r.example/0', '[ref1]: https://r.example/1', '[ref2]: https://r.example/2', '[^n0]: Zero.', '[^n1]: One.', '[^n2]: Two.', '[^n3]: Three.'].join('\n\n')
const PROGRAM = Array.from({ length: 400 }, (_, line) => `    const value${line} = compute(${line}) // step ${line}`).join('\n')
const ANSWER = `${LIST}\n\n\`\`\`js\n${PROGRAM}\n\`\`\`\n\nThe program ends here.\n\n${DEFINITIONS}\n`
/** One block far larger than the page parses on its own thread. */
const HUGE_PROGRAM = Array.from({ length: 10_000 }, (_, line) => `let value${line} = compute(${line}) // step ${line}`).join('\n')
const HUGE_ANSWER = `Here it is.\n\n\`\`\`js\n${HUGE_PROGRAM}\n\`\`\`\n\nThe huge program ends here.\n`

let reading: ReadingProgram
let session: Session

beforeAll(async () => {
  reading = await startReadingProgram()
  session = reading.session
  await seedConversation(session, { chatId: HUGE_CHAT, count: 2, answers: [HUGE_ANSWER], providerKey: PROVIDER_KEY })
  await seedConversation(session, { chatId: CHAT, count: 2, answers: [ANSWER], providerKey: PROVIDER_KEY })
}, 240_000)

afterAll(async () => {
  await reading?.stop()
})

describe('a long stored answer in the real program', () => {
  it('draws a 100-item list as one list, references resolved, and a 15 KB code block highlighted with its copy button', async () => {
    expect(ANSWER.length).toBeGreaterThan(20_000)
    await session.execute('location.hash = arguments[0]', [`#/chat/${CHAT}`])
    const drawn = await waitFor(
      'the answer drawn to its end',
      async () =>
        (await session.execute<{
          items: number[]
          start: string | null
          text: string
          label: string
          copyButtons: number
          keywords: number
        } | null>(`
          const answer = document.querySelector('.message-container[data-role="assistant"] .message-content-area')
          if (!answer || !answer.innerText.includes('The program ends here.')) return null
          const block = answer.querySelector('.code-block-container')
          if (!block || !block.querySelector('.hljs-keyword')) return null
          const lists = [...answer.querySelectorAll('ol')].filter((list) => !list.parentElement.closest('ol'))
          return {
            items: lists.map((list) => list.querySelectorAll(':scope > li').length),
            start: lists[0]?.getAttribute('start') ?? null,
            text: answer.innerText,
            label: block.querySelector('.language-label')?.innerText ?? '',
            copyButtons: block.querySelectorAll('.copy-button').length,
            keywords: block.querySelectorAll('.hljs-keyword').length,
          }`)) ?? undefined,
      120_000,
    )
    expect(drawn.items).toEqual([100])
    expect(drawn.start === null || drawn.start === '1').toBe(true)
    expect(drawn.text).not.toMatch(/\[\^n\d\]|\]\[ref\d\]/)
    expect(drawn.label).toBe('js')
    expect(drawn.copyButtons).toBe(1)
    expect(drawn.keywords).toBeGreaterThan(300)
  })

  it('draws a 400 KB code block to its end, with its label and copy button', async () => {
    expect(HUGE_ANSWER.length).toBeGreaterThan(400_000)
    await session.execute('location.hash = arguments[0]', [`#/chat/${HUGE_CHAT}`])
    const drawn = await waitFor(
      'the huge answer drawn to its end',
      async () =>
        (await session.execute<{ label: string; copyButtons: number; lastLine: boolean } | null>(`
          const answer = document.querySelector('.message-container[data-role="assistant"] .message-content-area')
          if (!answer || !answer.innerText.includes('The huge program ends here.')) return null
          const block = answer.querySelector('.code-block-container')
          // Lines far from the screen are not laid out, and so not in innerText, until the list has reached its end.
          if (!block?.innerText.includes('let value9999 = compute(9999)')) return null
          return {
            label: block?.querySelector('.language-label')?.innerText ?? '',
            copyButtons: block?.querySelectorAll('.copy-button').length ?? 0,
            lastLine: block?.innerText.includes('let value9999 = compute(9999)') ?? false,
          }`)) ?? undefined,
      120_000,
    )
    expect(drawn).toEqual({ label: 'js', copyButtons: 1, lastLine: true })
  })

  it('keeps the end of a 400 KB code block on screen once opened there, while the blocks near it are laid out and highlighted', async () => {
    await session.execute('location.hash = arguments[0]', [`#/chat/${CHAT}`])
    await waitFor('the other conversation', async () => ((await session.execute<boolean>(`return !!document.querySelector('.message-container[data-role="assistant"] ol')`)) ? true : undefined), 60_000)
    await session.execute('location.hash = arguments[0]', [`#/chat/${HUGE_CHAT}`])
    const endOnScreen = `
      const list = document.querySelector('.msg-list')
      const last = [...document.querySelectorAll('.message-container[data-role="assistant"] .message-content-area p')].at(-1)
      if (!list || !last || !last.textContent.includes('The huge program ends here.')) return false
      const shown = list.getBoundingClientRect()
      const box = last.getBoundingClientRect()
      return box.height > 0 && box.top >= shown.top && box.bottom <= shown.bottom`
    await waitFor('the end of the answer on screen', async () => ((await session.execute<boolean>(endOnScreen)) ? true : undefined), 60_000)
    // Pieces of the block are laid out and highlighted for a while after it is drawn; the list follows them.
    await new Promise((resolve) => setTimeout(resolve, 3000))
    expect(await session.execute<boolean>(endOnScreen)).toBe(true)
  })
})
