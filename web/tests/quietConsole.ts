// Test support: keeps the page's console lines out of the runner's output and hands them to the test as texts.
import { vi } from 'vitest'

export type ConsoleLines = Record<'log' | 'warn' | 'error', string[]>

function describeValue(value: unknown): string {
  if (typeof value === 'string') return value
  if (value instanceof Error) return String(value)
  try {
    return JSON.stringify(value) ?? String(value)
  } catch {
    return String(value)
  }
}

/** Replaces console.log, warn and error for the current test; each line is its values joined with spaces. */
export function quietConsole(): ConsoleLines {
  const lines: ConsoleLines = { log: [], warn: [], error: [] }
  for (const kind of ['log', 'warn', 'error'] as const) {
    vi.spyOn(console, kind).mockImplementation((...values: unknown[]) => {
      lines[kind].push(values.map(describeValue).join(' '))
    })
  }
  return lines
}
