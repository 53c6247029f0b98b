// Typing speed on the provider settings: 25 quick keystrokes into the Base URL field, beside the same keystrokes
// into the model filter of the same page as the baseline, in Chromium against the built page (dist/, `npm run
// build` first). Prints the time until the last keystroke shows in each field, per run, and the medians.
// Run: npx vite-node tools/bench/settingsTyping.ts [runs]
import { loadavg } from 'node:os'
import type { Page } from 'playwright-core'
import { launchBrowser } from '../test-support/browser'
// @ts-expect-error The dist server is a plain ES module shared with the run command.
import { startDistServer } from '../serve-dist.mjs'

const RUNS = Number(process.argv[2] ?? 5)
const TYPED = 'http://127.0.0.1:45599/v1x'.slice(0, 25)

async function typingTime(page: Page, selector: string): Promise<number> {
  await page.locator(selector).fill('')
  await page.locator(selector).click()
  const start = performance.now()
  await page.keyboard.type(TYPED)
  await page.waitForFunction(([field, text]) => (document.querySelector(field) as HTMLInputElement).value === text, [selector, TYPED] as const)
  const elapsed = performance.now() - start
  await page.locator(selector).fill('')
  return elapsed
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

const browser = await launchBrowser()
const server = await startDistServer()
try {
  const page = await browser.context.newPage()
  await page.goto(`${server.url}/#/setting/api`)
  await page.getByRole('button', { name: '稍后配置' }).click()
  await page.getByRole('button', { name: '添加供应商' }).click()
  await page.getByPlaceholder('例如：My OpenAI Service').fill('Bench')
  await page.getByRole('button', { name: '创建' }).click()
  const baseUrl: number[] = []
  const filter: number[] = []
  for (let run = 0; run < RUNS; run += 1) {
    baseUrl.push(await typingTime(page, '#provider-base-url'))
    filter.push(await typingTime(page, 'input[placeholder="筛选模型"]'))
    console.log(`run ${run + 1}: Base URL ${baseUrl.at(-1)!.toFixed(0)} ms, model filter ${filter.at(-1)!.toFixed(0)} ms`)
  }
  console.log(`median of ${RUNS} (25 keystrokes): Base URL ${median(baseUrl).toFixed(0)} ms, model filter ${median(filter).toFixed(0)} ms (load ${loadavg()[0].toFixed(1)})`)
} finally {
  await browser.close()
  await server.close()
}
