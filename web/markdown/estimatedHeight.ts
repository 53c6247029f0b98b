/** The height a text takes before it is laid out: a guess of lines of about 80 characters, 26 px each. */
export function estimatedHeight(length: number): string {
  return `${Math.max(24, Math.ceil(length / 80) * 26)}px`
}
