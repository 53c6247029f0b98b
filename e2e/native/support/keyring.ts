import { mkdtemp, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { startProcess, waitFor, type RunningProcess } from './processes'

export interface Keyring {
  /** The session bus address to give the program (DBUS_SESSION_BUS_ADDRESS). */
  address: string
  home: string
  stop: () => Promise<void>
}

/**
 * A private D-Bus session with an unlocked gnome-keyring (secrets only). The keyring keeps its files in a
 * home of its own, so that the program's folders hold only what the program itself writes.
 */
export async function startKeyring(): Promise<Keyring> {
  const home = await mkdtemp(join(tmpdir(), 'paldrix-keyring-'))
  const session = startProcess(
    'dbus-run-session',
    ['--', 'sh', '-c', 'printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null && echo "$DBUS_SESSION_BUS_ADDRESS" && exec cat'],
    {
      stdio: ['pipe', 'pipe', 'pipe'],
      env: { PATH: process.env.PATH, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_RUNTIME_DIR: home },
    },
  )
  const address = await waitFor('the session bus', async () => session.stdout().trim() || undefined)
  return {
    address,
    home,
    stop: async () => {
      session.child.stdin?.end()
      await stopped(session)
      await rm(home, { recursive: true, force: true })
    },
  }
}

async function stopped(process: RunningProcess): Promise<void> {
  const timer = setTimeout(() => void process.stop(), 5_000)
  await process.exited
  clearTimeout(timer)
}

