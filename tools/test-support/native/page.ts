import { chmod, mkdir, readFile, writeFile } from 'node:fs/promises'
import { join } from 'node:path'
import type { Profile } from './program'
import type { Session } from './webdriver'

/**
 * Stores a custom provider on the provider emulator as the default one, as the settings page stores a new one (the
 * page moves the key into the keyring at start), with further local-storage values, and loads the page again.
 */
export async function storeEmulatorProvider(
  session: Session,
  provider: { key: string; baseUrl: string; apiKey: string },
  values: Record<string, string> = {},
): Promise<void> {
  await session.execute(
    `const [key, baseUrl, apiKey, values] = arguments
     const provider = { key, origin: 'custom', displayName: 'Emulator', apiKey, baseUrl, showApiKey: true, showBaseUrl: true,
       showDelete: true, isActive: true, selectedModels: ['gpt-4o'], providerModels: [] }
     localStorage.setItem('config/providerList', JSON.stringify({ [key]: provider }))
     localStorage.setItem('config/defaultModel', 'gpt-4o')
     localStorage.setItem('config/defaultModelProvider', key)
     for (const [name, value] of Object.entries(values)) localStorage.setItem(name, value)
     location.reload()`,
    [provider.key, provider.baseUrl, provider.apiKey, values],
  )
}

export interface Outcome {
  ok: boolean
  value: unknown
}

/** Calls a command through the page bridge object and reports how it settled. */
export function invoke(
  session: Session,
  command: string,
  args: unknown = {},
  options?: { headers: Record<string, string> },
): Promise<Outcome> {
  return session.executeAsync<Outcome>(
    `const [command, args, options, done] = arguments;
     window.paldrixBridge.invoke(command, args, options ?? undefined).then(
       (value) => done({ ok: true, value }),
       (value) => done({ ok: false, value: String(value) }))`,
    [command, args, options ?? null],
  )
}

/**
 * Opens a callback channel in the page whose messages collect in window.__channels[name]; answers the
 * argument text that names it in a command.
 */
export async function openChannel(session: Session, name: string): Promise<string> {
  return session.execute<string>(
    `const name = arguments[0];
     window.__channels = window.__channels ?? {};
     window.__channels[name] = [];
     const id = window.paldrixBridge.registerCallback((message) => window.__channels[name].push(message), false);
     return '__CHANNEL__:' + id`,
    [name],
  )
}

/** What a channel opened with openChannel has received so far: {index, message} or {index, end}. */
export function channelMessages<T>(session: Session, name: string): Promise<T[]> {
  return session.execute<T[]>('return window.__channels[arguments[0]]', [name])
}

/**
 * A default browser for http and https addresses in the profile's own XDG folders: it writes the address
 * it was given, as one argument, to a file. Answers that file.
 */
export async function installTestBrowser(profile: Profile): Promise<string> {
  const record = join(profile.folder, 'opened-addresses')
  const script = join(profile.folder, 'test-browser.sh')
  await writeFile(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`)
  await chmod(script, 0o755)
  await mkdir(join(profile.folder, 'data/applications'), { recursive: true })
  await mkdir(join(profile.folder, 'config'), { recursive: true })
  await writeFile(
    join(profile.folder, 'data/applications/test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${script} %u\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;\n',
  )
  await writeFile(
    join(profile.folder, 'config/mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=test-browser.desktop\nx-scheme-handler/http=test-browser.desktop\n',
  )
  return record
}

export async function openedAddresses(record: string): Promise<string[]> {
  const text = await readFile(record, 'utf8').catch(() => '')
  return text.split('\n').filter(Boolean)
}
