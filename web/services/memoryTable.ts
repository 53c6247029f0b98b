import type { MemoryRow } from './records'

function isMemoryRow(value: unknown): value is MemoryRow {
  if (typeof value !== 'object' || value === null) return false
  const row = value as Record<string, unknown>
  return typeof row.keyword === 'string' && typeof row.content === 'string'
}

/**
 * The rows of a memory table as plain records, texts as they stand. Anything that is not a list reads as no
 * table, and entries that are not text pairs are left out, so a record written by other code never breaks a
 * request. Copies are made because the rows often come from reactive state, which the database cannot store.
 */
export function readMemoryTable(value: unknown): MemoryRow[] | undefined {
  if (!Array.isArray(value)) return undefined
  return value.filter(isMemoryRow).map(({ keyword, content }) => ({ keyword, content }))
}
