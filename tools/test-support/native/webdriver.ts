import { createServer } from 'node:net'
import { descendantsOf, processorTicks, startProcess, waitFor, type RunningProcess } from './processes'
import { programPath } from './program'

/** The variable that lets WebDriver drive the program; only tests set it. */
export const automationVariable = 'PALDRIX_TEST_AUTOMATION'

/** The key under which WebDriver refers to an element in a script's arguments or an action's origin. */
export const ELEMENT_REFERENCE = 'element-6066-11e4-a52e-4f735466cecf'
/** WebDriver's codes of the keys that are no characters. */
export const KEYS = { SHIFT: '\uE008', CONTROL: '\uE009' } as const

async function freePort(): Promise<number> {
  const server = createServer()
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  const address = server.address()
  await new Promise<void>((resolve) => server.close(() => resolve()))
  if (!address || typeof address === 'string') throw new Error('no free port')
  return address.port
}

/** How long a program may take to start on a busy machine, until the driver answers with its session. */
const SESSION_START_LIMIT_MS = 150_000
/** How often a start that has not answered is checked for being idle, and the processor time that is no idling. */
const IDLE_START_CHECK_MS = 30_000
const IDLE_START_TICKS = 100
/** How long a program's page may take to mount on a busy machine. */
const PAGE_MOUNT_LIMIT_MS = 120_000

interface WireAnswer<T> {
  value: T & { error?: string; message?: string }
}

export class WebDriver {
  private constructor(
    private readonly address: string,
    private readonly driver: RunningProcess,
  ) {}

  /** Starts WebKitWebDriver; the programs it starts inherit the environment given here. */
  static async start(environment: NodeJS.ProcessEnv): Promise<WebDriver> {
    const port = await freePort()
    const driver = startProcess('WebKitWebDriver', [`--port=${port}`], {
      env: { ...environment, [automationVariable]: '1' },
    })
    const webDriver = new WebDriver(`http://127.0.0.1:${port}`, driver)
    await waitFor('WebKitWebDriver', async () => ((await webDriver.request('GET', '/status')) ? true : undefined))
    return webDriver
  }

  /**
   * One driver request. It gives up after timeoutMs, so that a script stuck in a page that is still
   * starting fails this attempt (and a polling caller tries again) instead of hanging the test.
   */
  async request<T>(method: string, path: string, body?: unknown, timeoutMs = 20_000): Promise<T> {
    const response = await fetch(this.address + path, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    })
    const answer = (await response.json()) as WireAnswer<T>
    if (!response.ok) throw new Error(`${method} ${path}: ${answer.value.error}: ${answer.value.message}`)
    return answer.value
  }

  /** Waits until no program started by the driver (nor any process of theirs) is left. */
  async waitForProgramsToEnd(): Promise<void> {
    const pid = this.driver.child.pid
    if (pid === undefined) return
    await waitFor('the programs to end', async () => ((await descendantsOf(pid)).length === 0 ? true : undefined))
  }

  /**
   * Starts the program (or another build of it) under automation, with the given command-line arguments. Now
   * and then the driver never hears back from a program it started, which then sits idle: a start that has
   * used almost no processor time over a while is taken for that, and the program is started again. A start
   * that is merely slow, on a busy machine, is waited for.
   */
  async newSession(args: string[] = [], binary: string = programPath): Promise<Session> {
    const capabilities = { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } } }
    const create = () => this.request<{ sessionId: string }>('POST', '/session', capabilities, SESSION_START_LIMIT_MS)
    const first = create().then(
      (created) => ({ created }),
      (error: unknown) => ({ error }),
    )
    let ticks = await this.programTicks()
    for (;;) {
      const outcome = await Promise.race([first, new Promise<undefined>((resolve) => setTimeout(resolve, IDLE_START_CHECK_MS))])
      if (outcome && 'created' in outcome) return new Session(this, outcome.created.sessionId)
      if (outcome) throw outcome.error
      const now = await this.programTicks()
      if (now - ticks < IDLE_START_TICKS) break
      ticks = now
    }
    console.warn('WebDriver: the program started idle without a session; starting it again')
    await this.killPrograms()
    // The driver answers the first request once its program is gone; a session that it made just before is ended.
    const late = await first
    if ('created' in late) await this.request('DELETE', `/session/${late.created.sessionId}`).catch(() => undefined)
    return new Session(this, (await create()).sessionId)
  }

  private async programTicks(): Promise<number> {
    const pid = this.driver.child.pid
    return pid === undefined ? 0 : processorTicks(await descendantsOf(pid))
  }

  private async killPrograms(): Promise<void> {
    const pid = this.driver.child.pid
    if (pid === undefined) return
    for (const program of await descendantsOf(pid)) {
      try {
        process.kill(program, 'SIGKILL')
      } catch {
        // Already gone.
      }
    }
    await this.waitForProgramsToEnd()
  }

  /** What the driver and the programs it started wrote on standard output. */
  output(): string {
    return this.driver.stdout()
  }

  /** The driver's process id; the programs it starts are its children. */
  get pid(): number {
    return this.driver.child.pid ?? -1
  }

  stop(): Promise<void> {
    return this.driver.stop()
  }
}

export class Session {
  constructor(
    private readonly driver: WebDriver,
    readonly id: string,
  ) {}

  execute<T>(script: string, args: unknown[] = []): Promise<T> {
    return this.driver.request<T>('POST', `/session/${this.id}/execute/sync`, { script, args })
  }

  /** Runs a script whose last argument is the callback that delivers its result. */
  executeAsync<T>(script: string, args: unknown[] = []): Promise<T> {
    return this.driver.request<T>('POST', `/session/${this.id}/execute/async`, { script, args }, 90_000)
  }

  /** The id of the first element that the CSS selector finds; fails when there is none. */
  async element(selector: string): Promise<string> {
    const found = await this.driver.request<Record<string, string>>('POST', `/session/${this.id}/element`, {
      using: 'css selector',
      value: selector,
    })
    return Object.values(found)[0]
  }

  /**
   * Types into the element with real key events. Modifier keys (such as "\uE009" for Control) stay down
   * until "\uE000" or the end of the text.
   */
  async type(selector: string, text: string): Promise<void> {
    await this.driver.request('POST', `/session/${this.id}/element/${await this.element(selector)}/value`, { text })
  }

  url(): Promise<string> {
    return this.driver.request<string>('GET', `/session/${this.id}/url`)
  }

  /** The first element that matches the CSS selector, as the driver refers to it. */
  async findElement(selector: string): Promise<string> {
    const found = await this.driver.request<Record<string, string>>('POST', `/session/${this.id}/element`, {
      using: 'css selector',
      value: selector,
    })
    return Object.values(found)[0]
  }

  click(element: string): Promise<unknown> {
    return this.driver.request('POST', `/session/${this.id}/element/${element}/click`, {})
  }

  /** Types the text into the element as key presses; WebDriver key codes such as ENTER are characters of it. */
  sendKeys(element: string, text: string): Promise<unknown> {
    return this.driver.request('POST', `/session/${this.id}/element/${element}/value`, { text })
  }

  /** Input sources (keys, pointer) acting in the page, as WebDriver's actions describe them. */
  performActions(actions: unknown[]): Promise<unknown> {
    return this.driver.request('POST', `/session/${this.id}/actions`, { actions })
  }

  /** Waits until the page's root component has mounted into #app. */
  waitForMountedPage(): Promise<true> {
    return waitFor(
      'the mounted page',
      async () => ((await this.execute<boolean>('return document.querySelector("#app")?.childElementCount > 0')) ? true : undefined),
      PAGE_MOUNT_LIMIT_MS,
    )
  }

  /**
   * Ends the session; the driver closes the program's window with it. The next program of the same user
   * shares its data folder, so this waits until the program and its helpers are gone.
   */
  async end(): Promise<void> {
    await this.driver.request('DELETE', `/session/${this.id}`)
    await this.driver.waitForProgramsToEnd()
  }
}
