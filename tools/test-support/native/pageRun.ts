import { waitFor } from './processes'
import type { Session } from './webdriver'

const ANSWER_LIMIT_MS = 600_000

/**
 * Runs a function of the page's side with the given arguments and answers what it settles with; the driver gives
 * undefined as null. It is started and then asked after, since on a busy machine it may take longer than the
 * driver lets one script run.
 */
export async function runInPage<T>(session: Session, run: (...args: never[]) => Promise<T>, ...args: unknown[]): Promise<T | null> {
  await session.execute(
    `window.__pageRun = undefined
     ;(${run.toString()})(...arguments).then((value) => (window.__pageRun = { value }), (error) => (window.__pageRun = { error: String(error) }))`,
    args,
  )
  const answer = await waitFor(
    "the page's answer",
    async () => (await session.execute<{ value?: T | null; error?: string } | null>('return window.__pageRun ?? null')) ?? undefined,
    ANSWER_LIMIT_MS,
  )
  if (answer.error !== undefined) throw new Error(answer.error)
  return answer.value ?? null
}

/**
 * Goes to another document of the page's origin and waits until it has loaded. The document left is replaced, not
 * kept for going back: a document kept so holds its database connections open, and a later upgrade or deletion of
 * those databases would wait for it.
 */
export async function goTo(session: Session, path: string): Promise<void> {
  await session.execute('location.replace(arguments[0])', [path])
  const loaded = async () => ((await session.execute<string>('return location.pathname + document.readyState')) === `${path}complete` ? true : undefined)
  await waitFor(path, loaded, 60_000)
}
