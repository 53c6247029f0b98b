/** Where texts are cut: the rules that several views and services share. */

/**
 * `end`, or one less where a cut there would fall between the two halves of a surrogate pair (an emoji, say), so
 * that no piece ends in half a character.
 */
export function cutBeforeSplitPair(text: string, end: number): number {
  if (end <= 0 || end >= text.length) return end
  const before = text.charCodeAt(end - 1)
  const after = text.charCodeAt(end)
  return before >= 0xd800 && before <= 0xdbff && after >= 0xdc00 && after <= 0xdfff ? end - 1 : end
}
