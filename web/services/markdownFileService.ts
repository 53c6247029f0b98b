import { bridgeSaveDialog, bridgeWriteTextFile } from '@/bridge/files'

const MARKDOWN_FILTERS = [{ name: 'Markdown files', extensions: ['md'] }]

/**
 * Asks the user where to save a Markdown file, offering the default name, and writes the text there as UTF-8.
 * Answers the chosen path, or null when the user cancelled the dialog (then nothing is written).
 */
export async function saveMarkdownFile(defaultPath: string, text: string): Promise<string | null> {
  const path = await bridgeSaveDialog({ defaultPath, filters: MARKDOWN_FILTERS })
  if (!path) return null
  await bridgeWriteTextFile(path, text)
  return path
}
