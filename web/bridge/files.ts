import { invoke } from './invoke'

export interface DialogFilter {
  name: string
  extensions: string[]
}

export interface SaveDialogOptions {
  defaultPath?: string
  filters?: DialogFilter[]
}

/** Asks the user for a file to write; answers the chosen path, or null when the user cancels. */
export async function bridgeSaveDialog(options: SaveDialogOptions): Promise<string | null> {
  return (await invoke<string | null>('plugin:dialog|save', { options })) ?? null
}

/** Writes the text as UTF-8 to a path that the save dialog answered in this run. */
export async function bridgeWriteTextFile(path: string | URL, text: string): Promise<void> {
  if (path instanceof URL && path.protocol !== 'file:') throw new Error('Must be a file URL.')
  await invoke('plugin:fs|write_text_file', new TextEncoder().encode(text), {
    headers: { path: encodeURIComponent(path.toString()), options: JSON.stringify({}) },
  })
}
