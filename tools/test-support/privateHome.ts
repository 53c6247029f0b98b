import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

/**
 * Vitest's global set-up: the run gets a home, data, configuration, cache and runtime folder of its own,
 * removed at the end, as with-private-home.sh gives each native test. The test workers, and every browser,
 * driver or program they start, inherit them.
 */
export default async function setup(): Promise<() => Promise<void>> {
  const folder = await mkdtemp(join(tmpdir(), 'paldrix-home-'))
  const runtime = join(folder, 'runtime')
  await mkdir(join(folder, 'home'))
  await mkdir(join(folder, 'data'))
  await mkdir(join(folder, 'config/gtk-3.0'), { recursive: true })
  await mkdir(join(folder, 'cache'))
  await mkdir(runtime, { mode: 0o700 })
  // Not even the private home gets a recent-files list: a file that a test saves is no recently used file.
  await writeFile(join(folder, 'config/gtk-3.0/settings.ini'), '[Settings]\ngtk-recent-files-enabled=false\n')
  Object.assign(process.env, {
    HOME: join(folder, 'home'),
    XDG_DATA_HOME: join(folder, 'data'),
    XDG_CONFIG_HOME: join(folder, 'config'),
    XDG_CACHE_HOME: join(folder, 'cache'),
    XDG_RUNTIME_DIR: runtime,
    // A session bus that is not there: with none named, GLib would start one of its own that outlives the run.
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(folder, 'no-session-bus')}`,
  })
  return () => rm(folder, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 })
}
