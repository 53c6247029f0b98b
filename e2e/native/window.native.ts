import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startDrivenProgram, type DrivenProgram } from '../../tools/test-support/native/drivenProgram'
import { describeWindow, findProgramWindow, readBuiltFile } from '../../tools/test-support/native/program'

/** The main script chunk's path within dist/, as the built entry page names it. */
async function builtMainChunk(): Promise<string> {
  const chunk = /src="\/(assets\/index-[^"]+\.js)"/.exec(await readBuiltFile('index.html'))?.[1]
  if (!chunk) throw new Error('the built entry page names no main chunk')
  return chunk
}
import { run } from '../../tools/test-support/native/processes'

describe('the main window of the real program', () => {
  let program: DrivenProgram

  beforeAll(async () => {
    program = await startDrivenProgram()
  })

  afterAll(() => program?.stop())

  it('is titled "Paldrix" at 800 x 600 and shows the built entry page, mounted', async () => {
    const session = await program.driver.newSession()
    try {
      await session.waitForMountedPage()
      expect(await session.url()).toBe('paldrix://localhost/#/')

      const window = await findProgramWindow(program.screen.display)
      expect(window).toMatchObject({ name: 'Paldrix', width: 800, height: 600 })

      const entryPage = await readBuiltFile('index.html')
      const mainChunk = /src="(\/assets\/index-[^"]+\.js)"/.exec(entryPage)?.[1]
      expect(await session.execute('return document.querySelector("script[type=module]").getAttribute("src")')).toBe(
        mainChunk,
      )
      // The served entry page is the built file byte for byte: nothing injected, no policy header.
      const served = await session.executeAsync<{ text: string; policy: string | null; type: string | null }>(
        `const done = arguments[arguments.length - 1];
         fetch('/index.html').then(async (response) => done({
           text: await response.text(),
           policy: response.headers.get('content-security-policy'),
           type: response.headers.get('content-type'),
         }));`,
      )
      expect(served).toEqual({ text: entryPage, policy: null, type: 'text/html' })
      expect(await session.execute('return window.innerWidth')).toBe(800)

      // The window title is the shell's own: the page's document title does not change it.
      await session.execute('document.title = "Something else"')
      await new Promise((resolve) => setTimeout(resolve, 300))
      expect((await describeWindow(program.screen.display, window.id)).name).toBe('Paldrix')
    } finally {
      await session.end()
    }
  })

  it('requests no script from elsewhere at start, even when the analytics toolbar is asked for', async () => {
    const session = await program.driver.newSession()
    try {
      await session.waitForMountedPage()
      const token = /"(key_[A-Za-z0-9]{20,})"/.exec(await readBuiltFile(await builtMainChunk()))?.[1]
      expect(token).toBeDefined()
      // What would make the analytics client fetch its toolbar's code at the next start of the page.
      await session.execute('localStorage.setItem("_postHogToolbarParams", JSON.stringify({ token: arguments[0] })); location.reload()', [token])
      await new Promise((resolve) => setTimeout(resolve, 1000))
      await session.waitForMountedPage()
      await new Promise((resolve) => setTimeout(resolve, 2000))
      const fetched = await session.execute<{ scripts: string[]; loaded: string[] }>(
        `const foreign = (address) => !address.startsWith(location.origin + '/');
         return {
           scripts: [...document.querySelectorAll('script[src], link[href]')].map((element) => element.src || element.href).filter(foreign),
           loaded: performance.getEntriesByType('resource')
             .filter((entry) => ['script', 'link', 'css', 'other'].includes(entry.initiatorType) || /\\.js(\\?|$)/.test(entry.name))
             .map((entry) => entry.name).filter(foreign),
         }`,
      )
      expect(fetched).toEqual({ scripts: [], loaded: [] })
    } finally {
      await session.end()
    }
  })

  it('does not zoom the page on Ctrl with plus, minus or the mouse wheel', async () => {
    const session = await program.driver.newSession()
    try {
      await session.waitForMountedPage()
      const window = await findProgramWindow(program.screen.display)
      const environment = { PATH: process.env.PATH, DISPLAY: program.screen.display }
      await run('xdotool', ['mousemove', '--window', window.id, '400', '300'], environment)
      await run('xdotool', ['key', '--window', window.id, 'ctrl+plus', 'ctrl+equal', 'ctrl+plus', 'ctrl+minus', 'ctrl+minus', 'ctrl+minus'], environment)
      await run('xdotool', ['keydown', 'ctrl', 'click', '--repeat', '3', '4', 'click', '--repeat', '5', '5', 'keyup', 'ctrl'], environment)
      await new Promise((resolve) => setTimeout(resolve, 500))
      expect(await session.execute('return [window.innerWidth, window.devicePixelRatio, window.visualViewport.scale]')).toEqual([800, 1, 1])
    } finally {
      await session.end()
    }
  })

  it('ignores every command-line argument', async () => {
    const session = await program.driver.newSession(['--help', '--version', '--display=:999', '--gtk-debug=all', 'https://example.invalid/', '-v'])
    try {
      await session.waitForMountedPage()
      expect(await session.url()).toBe('paldrix://localhost/#/')
      const window = await findProgramWindow(program.screen.display)
      expect(window).toMatchObject({ name: 'Paldrix', width: 800, height: 600 })
    } finally {
      await session.end()
    }
  })
})
