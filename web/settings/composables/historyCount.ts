/**
 * The history count that a change of its number field stores: the field's number, whole and never below 0.
 * An emptied field, or text that is no number, gives 0, which means "no limit".
 */
export function historyCountFromField(value: string | number): number {
  const count = typeof value === 'number' ? value : Number.parseFloat(value)
  return Number.isFinite(count) ? Math.max(0, Math.trunc(count)) : 0
}
