import { mkdtemp, readdir, readFile, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { run, startProcess, waitFor, type RunningProcess } from './processes'

/** The password of the test keyring, which its unlock prompt asks for. */
export const KEYRING_PASSWORD = 'test'

export interface Keyring {
  /** The session bus address to give the program. */
  address: string
  home: string
  stop: () => Promise<void>
}

/**
 * A private D-Bus session with an unlocked gnome-keyring (secrets only). The keyring keeps its files in a
 * home of its own, so that the program's folders hold only what the program itself writes. With a display, the
 * keyring's prompts (such as the one that unlocks it) open there as windows; with none, they cannot be shown and
 * count as refused.
 */
export async function startKeyring(options: { promptDisplay?: string } = {}): Promise<Keyring> {
  const home = await mkdtemp(join(tmpdir(), 'paldrix-keyring-'))
  const session = startProcess(
    'dbus-run-session',
    ['--', 'sh', '-c', `printf ${KEYRING_PASSWORD} | gnome-keyring-daemon --unlock --components=secrets >/dev/null && echo "$DBUS_SESSION_BUS_ADDRESS" && exec cat`],
    {
      stdio: ['pipe', 'pipe', 'pipe'],
      env: {
        PATH: process.env.PATH,
        HOME: home,
        XDG_DATA_HOME: join(home, 'data'),
        XDG_RUNTIME_DIR: home,
        ...(options.promptDisplay ? { DISPLAY: options.promptDisplay, NO_AT_BRIDGE: '1' } : {}),
      },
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

/** Locks the keyring that holds the keys, as the end of a desktop session leaves it at the next start. */
export async function lockKeyring(keyring: Keyring): Promise<void> {
  const environment = { PATH: process.env.PATH, HOME: keyring.home, DBUS_SESSION_BUS_ADDRESS: keyring.address }
  const login = '/org/freedesktop/secrets/collection/login'
  await run('busctl', ['--user', 'call', 'org.freedesktop.secrets', '/org/freedesktop/secrets', 'org.freedesktop.Secret.Service', 'Lock', 'ao', '1', login], environment)
  const locked = await run('busctl', ['--user', 'get-property', 'org.freedesktop.secrets', login, 'org.freedesktop.Secret.Collection', 'Locked'], environment).catch(
    () => '',
  )
  if (locked.trim() !== 'b true') throw new Error(`the keyring did not lock: ${locked}`)
}

/** The key stored for a provider, as `secret-tool` finds it in the keyring; null when there is none. */
export async function keyringSecret(keyring: Keyring, provider: string): Promise<string | null> {
  const environment = { PATH: process.env.PATH, HOME: keyring.home, DBUS_SESSION_BUS_ADDRESS: keyring.address }
  return run('secret-tool', ['lookup', 'provider', provider], environment).then(
    (secret) => secret,
    () => null,
  )
}

/** Every file under a folder that holds the text (as UTF-8 bytes). */
export async function filesHolding(folder: string, text: string): Promise<string[]> {
  const needle = Buffer.from(text, 'utf8')
  const found: string[] = []
  for (const entry of await readdir(folder, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue
    const path = join(entry.parentPath, entry.name)
    const contents = await readFile(path).catch(() => Buffer.alloc(0))
    if (contents.includes(needle)) found.push(path)
  }
  return found
}
