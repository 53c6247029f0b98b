// Typing speed on the provider settings: 25 quick keystrokes into the Base URL field, beside the same keystrokes
// into the model filter of the same page as the baseline, each page beside the base revision's in the same run.
//
// In Chromium the page is built from this checkout and from the base revision (BENCH_BASE_REVISION, by default
// where this branch left main); the time until the last keystroke shows in each field is printed. In the real
// program under Xvfb (the default build, and the program built at the same base revision), the X server types the keys with no pause between them, as a keyboard does when the typist outruns
// the page; the page notes the time from the first key's press to the frame painted after the last key's input,
// so the figure is what the keys cost the page, queueing behind a slow handler included.
// Run: npx vite-node tools/bench/settingsTyping.ts [runs]
import { loadavg } from 'node:os'
import type { Page } from 'playwright-core'
import { launchBrowser } from '../test-support/browser'
import { startDrivenProgram } from '../test-support/native/drivenProgram'
import { run, waitFor } from '../test-support/native/processes'
import { findProgramWindow, programPath } from '../test-support/native/program'
import type { Session } from '../test-support/native/webdriver'
import { buildBaseProgram } from './baseRevision'
import { buildBasePage, buildPage, type BuiltPage } from './builtPage'
// @ts-expect-error The dist server is a plain ES module shared with the run command.
import { startDistServer } from '../serve-dist.mjs'

const RUNS = Number(process.argv[2] ?? 5)
const TYPED = 'http://127.0.0.1:45599/v1x'.slice(0, 25)
const FIELDS = { 'Base URL': '#provider-base-url', 'model filter': 'input[placeholder="筛选模型"]' } as const
type FieldName = keyof typeof FIELDS

/** Milliseconds per field, one per run. */
type Figures = Record<FieldName, number[]>

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

async function measureRuns(typingTime: (selector: string) => Promise<number>, label: string): Promise<Figures> {
  const figures: Figures = { 'Base URL': [], 'model filter': [] }
  for (let round = 0; round < RUNS; round += 1) {
    for (const name of Object.keys(FIELDS) as FieldName[]) figures[name].push(await typingTime(FIELDS[name]))
    console.log(`${label}, run ${round + 1}: Base URL ${figures['Base URL'].at(-1)!.toFixed(0)} ms, model filter ${figures['model filter'].at(-1)!.toFixed(0)} ms`)
  }
  return figures
}

async function measureChromiumPage(page: BuiltPage, label: string): Promise<Figures> {
  const browser = await launchBrowser()
  const server = await startDistServer({ root: page.folder })
  try {
    const tab = await browser.context.newPage()
    await tab.goto(`${server.url}/#/setting/api`)
    await tab.getByRole('button', { name: '稍后配置' }).click()
    await tab.getByRole('button', { name: '添加供应商' }).click()
    await tab.getByPlaceholder('例如：My OpenAI Service').fill('Bench')
    await tab.getByRole('button', { name: '创建' }).click()
    return await measureRuns((selector) => chromiumTypingTime(tab, selector), label)
  } finally {
    await browser.close()
    await server.close()
  }
}

async function chromiumTypingTime(page: Page, selector: string): Promise<number> {
  await page.locator(selector).fill('')
  await page.locator(selector).click()
  const start = performance.now()
  await page.keyboard.type(TYPED)
  await page.waitForFunction(([field, text]) => (document.querySelector(field) as HTMLInputElement).value === text, [selector, TYPED] as const)
  const elapsed = performance.now() - start
  await page.locator(selector).fill('')
  return elapsed
}

/** Runs in the program's page: notes the first key's press and the frame painted after the last key's input. */
const WATCH_LANDING = `
  const field = document.querySelector(arguments[0])
  const landing = { first: undefined, painted: undefined }
  window.__landing = landing
  field.addEventListener('keydown', (event) => { landing.first ??= event.timeStamp }, { capture: true })
  field.addEventListener('input', () => {
    if (field.value !== arguments[1]) return
    requestAnimationFrame(() => {
      const channel = new MessageChannel()
      channel.port1.onmessage = () => { landing.painted = performance.now() }
      channel.port2.postMessage(null)
    })
  })`

async function measureProgram(binary: string, label: string): Promise<Figures> {
  const program = await startDrivenProgram()
  let session: Session | undefined
  try {
    session = await program.driver.newSession([], binary)
    const page = session
    await page.waitForMountedPage()
    await waitFor('the first-start question', async () => (await page.execute<boolean>(`return document.querySelector('[data-slot="dialog-content"]') !== null`)) || undefined)
    await page.execute(`[...document.querySelectorAll('button')].find((button) => button.textContent.trim() === '稍后配置').click()`)
    await page.execute(`location.hash = '#/setting/api'`)
    await waitFor('the API tab', async () => (await page.execute<boolean>(`return [...document.querySelectorAll('button')].some((button) => button.textContent.trim() === '添加供应商')`)) || undefined)
    await page.execute(`[...document.querySelectorAll('button')].find((button) => button.textContent.trim() === '添加供应商').click()`)
    await waitFor('the new provider dialog', async () => (await page.execute<boolean>(`return document.querySelector('input[placeholder="例如：My OpenAI Service"]') !== null`)) || undefined)
    await page.type('input[placeholder="例如：My OpenAI Service"]', 'Bench\uE007')
    await waitFor('the new provider', async () => (await page.execute<boolean>(`return document.querySelector('#provider-base-url') !== null`)) || undefined)
    const window = await findProgramWindow(program.screen.display)
    const xdotool = (args: string[]) => run('xdotool', args, { PATH: process.env.PATH, DISPLAY: program.screen.display })

    return await measureRuns(async (selector) => {
      await page.execute(
        `const field = document.querySelector(arguments[0])
         field.value = ''
         field.dispatchEvent(new Event('input', { bubbles: true }))`,
        [selector],
      )
      // Measured once the page has drawn the emptied field, which may move the fields below it.
      const { x, y } = await page.executeAsync<{ x: number; y: number }>(
        `const [selector, done] = arguments
         requestAnimationFrame(() => {
           const box = document.querySelector(selector).getBoundingClientRect()
           done({ x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) })
         })`,
        [selector],
      )
      await xdotool(['windowfocus', '--sync', window.id, 'mousemove', '--window', window.id, String(x), String(y), 'click', '1'])
      await waitFor('the focus in the field', async () => (await page.execute<boolean>('return document.activeElement === document.querySelector(arguments[0])', [selector])) || undefined)
      await page.execute(WATCH_LANDING, [selector, TYPED])
      await xdotool(['type', '--delay', '0', TYPED])
      return waitFor('the last key painted', async () => {
        // The driver answers a value the page left undefined as null.
        const landing = await page.execute<{ first: number | null; painted: number | null }>('return window.__landing')
        return landing.first !== null && landing.painted !== null ? landing.painted - landing.first : undefined
      })
    }, label)
  } finally {
    await session?.end()
    await program.stop()
  }
}

function printMedians(title: string, columns: Array<{ label: string; figures: Figures }>): void {
  console.log(`\n${title}: median of ${RUNS} runs, 25 keystrokes (load ${loadavg()[0].toFixed(1)})`)
  console.log(`  ${''.padEnd(14)}${columns.map((column) => column.label.padStart(16)).join('')}`)
  for (const name of Object.keys(FIELDS) as FieldName[]) {
    console.log(`  ${name.padEnd(14)}${columns.map((column) => `${median(column.figures[name]).toFixed(0)} ms`.padStart(16)).join('')}`)
  }
}

const base = await buildBasePage()
const pages = [{ ...(await buildPage()), label: 'this branch' }, { ...base, label: base.name }]
try {
  const chromium: Array<{ label: string; figures: Figures }> = []
  for (const page of pages) chromium.push({ label: page.label, figures: await measureChromiumPage(page, `Chromium, ${page.label}`) })
  printMedians('Chromium', chromium)
} finally {
  for (const page of pages) await page.remove()
}

const baseProgram = await buildBaseProgram()
try {
  const programs = [
    { label: 'this branch', path: programPath },
    { label: `base ${baseProgram.revision}`, path: baseProgram.program },
  ]
  const native: Array<{ label: string; figures: Figures }> = []
  for (const program of programs) native.push({ label: program.label, figures: await measureProgram(program.path, `program, ${program.label}`) })
  printMedians('The real program (WebKitGTK under Xvfb)', native)
} finally {
  await baseProgram.remove()
}
