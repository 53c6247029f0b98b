// Test support: every test starts from empty databases that were never opened before.
import { vi } from 'vitest'
import { chatDatabase } from './chatDatabase'
import { imageDatabase } from './imageDatabase'
import { messageDatabase } from './messageDatabase'

export const databases = [chatDatabase, messageDatabase, imageDatabase] as const

/** Deletes the three databases; the shared instances open them again, newly created, on their next use. */
export async function resetDatabases(): Promise<void> {
  await Promise.all(databases.map((database) => database.delete({ disableAutoOpen: false })))
}

/** Collects the console lines of one kind as texts (the logged values joined with spaces). */
export function captureConsole(kind: 'log' | 'warn' | 'error'): string[] {
  const lines: string[] = []
  vi.spyOn(console, kind).mockImplementation((...values: unknown[]) => {
    lines.push(values.map((value) => (typeof value === 'string' || value instanceof Error ? String(value) : JSON.stringify(value))).join(' '))
  })
  return lines
}
