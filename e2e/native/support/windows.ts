import { run, waitFor } from '../../../tools/test-support/native/processes'

function xdotool(display: string, args: string[]): Promise<string> {
  return run('xdotool', args, { PATH: process.env.PATH, DISPLAY: display })
}

/** The ids of the visible top-level windows on the display. */
async function visibleWindows(display: string): Promise<string[]> {
  const found = await xdotool(display, ['search', '--onlyvisible', '--maxdepth', '1', '--name', '']).catch(() => '')
  return found.trim().split('\n').filter(Boolean)
}

/** Whether the window is mapped (shown) on the display. */
export async function isWindowVisible(display: string, id: string): Promise<boolean> {
  return (await visibleWindows(display)).includes(id)
}

/**
 * Runs `openDialog`, which opens a save dialog, then chooses a path there: types it into the name field and
 * confirms. The dialog is the window that appears on the display. (ASCII only: xdotool types other characters
 * through key codes it remaps on the fly.)
 */
export async function saveThroughDialog(display: string, openDialog: () => Promise<unknown>, path: string): Promise<void> {
  const before = new Set(await visibleWindows(display))
  await openDialog()
  const dialog = await waitFor('the save dialog', async () => (await visibleWindows(display)).find((id) => !before.has(id)))
  await xdotool(display, ['windowfocus', '--sync', dialog, 'key', 'ctrl+a', 'type', '--delay', '15', path])
  await xdotool(display, ['sleep', '0.5', 'key', 'Return'])
  await waitFor('the save dialog to close', async () => ((await isWindowVisible(display, dialog)) ? undefined : true))
}
