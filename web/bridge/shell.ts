import { invoke } from './invoke'

/** Opens the address with the system's default handler for its scheme, outside the web view. */
export async function bridgeOpenUrl(url: string): Promise<void> {
  await invoke('plugin:shell|open', { path: url })
}
