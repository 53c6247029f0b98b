// Opens the message list harness page (tools/test-support/harness-pages/messages) on empty storage, with a provider
// that speaks the OpenAI protocol as the default: what the message list's end-to-end tests and the streaming benchmark
// start from.
import type { BrowserContext, Page } from 'playwright-core'
import type { MessagesHarness } from './harness-pages/messages/main'
import type { ProviderSetup } from './harness-pages/conversationControls'

declare const messagesHarness: MessagesHarness

export async function openMessagesHarness(context: BrowserContext, url: string, provider: ProviderSetup): Promise<Page> {
  const page = await context.newPage()
  await page.goto(url)
  await page.waitForFunction(() => 'messagesHarness' in window)
  await page.evaluate(async () => {
    localStorage.clear()
    const names = ['ChatDatabase', 'MessageDatabase', 'ImageDatabase']
    await Promise.all(names.map((name) => new Promise((resolve) => (indexedDB.deleteDatabase(name).onsuccess = resolve))))
  })
  // The stores read local storage when the page starts: start again on the emptied storage.
  await page.reload()
  await page.waitForFunction(() => 'messagesHarness' in window)
  await page.evaluate((setup) => messagesHarness.configure(setup).then(() => undefined), provider)
  return page
}
