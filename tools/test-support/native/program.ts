import { mkdtemp, readFile, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { run, startProcess, waitFor, type RunningProcess } from './processes'

export const repositoryRoot = fileURLToPath(new URL('../../..', import.meta.url))
/** The program as it ships (the default build), unless a test run names another build. */
export const programPath = process.env.PALDRIX_PROGRAM ?? join(repositoryRoot, 'build/paldrix')
const closeWindowHelper = process.env.PALDRIX_CLOSE_WINDOW ?? join(repositoryRoot, 'build/tests/x11_close_window')

/** A user of the program: a home, data and cache folders of their own, removed at the end. */
export interface Profile {
  folder: string
  environment: (display: string, extra?: NodeJS.ProcessEnv) => NodeJS.ProcessEnv
  remove: () => Promise<void>
}

export async function makeProfile(): Promise<Profile> {
  const folder = await mkdtemp(join(tmpdir(), 'paldrix-e2e-'))
  return {
    folder,
    environment: (display, extra = {}) => ({
      PATH: process.env.PATH,
      HOME: folder,
      XDG_DATA_HOME: join(folder, 'data'),
      XDG_CACHE_HOME: join(folder, 'cache'),
      XDG_CONFIG_HOME: join(folder, 'config'),
      XDG_RUNTIME_DIR: folder,
      DISPLAY: display,
      // No session bus: with none named, GLib would start one of its own that outlives the test.
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(folder, 'no-session-bus')}`,
      NO_AT_BRIDGE: '1',
      ...extra,
    }),
    // WebKit's helper processes may still be writing their caches for a moment after the program ends.
    remove: () => rm(folder, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 }),
  }
}

export function launchProgram(environment: NodeJS.ProcessEnv, args: string[] = []): RunningProcess {
  return startProcess(programPath, args, { env: environment })
}

export interface NativeWindow {
  id: string
  name: string
  width: number
  height: number
}

/** The program's visible top-level window on the display, as the X server sees it. */
export async function findProgramWindow(display: string): Promise<NativeWindow> {
  const environment = { PATH: process.env.PATH, DISPLAY: display }
  const id = await waitFor('the program window', async () => {
    const found = await run('xdotool', ['search', '--onlyvisible', '--name', '^Paldrix$'], environment).catch(() => '')
    return found.trim().split('\n')[0] || undefined
  })
  return describeWindow(display, id)
}

export async function describeWindow(display: string, id: string): Promise<NativeWindow> {
  const environment = { PATH: process.env.PATH, DISPLAY: display }
  const name = (await run('xdotool', ['getwindowname', id], environment)).trim()
  const geometry = await run('xdotool', ['getwindowgeometry', id], environment)
  const size = /Geometry: (\d+)x(\d+)/.exec(geometry)
  if (!size) throw new Error(`no geometry for window ${id}: ${geometry}`)
  return { id, name, width: Number(size[1]), height: Number(size[2]) }
}

/** Closes the window the way a window manager's close button does. */
export async function closeWindow(display: string, id: string): Promise<void> {
  await run(closeWindowHelper, [id], { PATH: process.env.PATH, DISPLAY: display })
}

export async function readBuiltFile(path: string): Promise<string> {
  return readFile(join(repositoryRoot, 'dist', path), 'utf8')
}
