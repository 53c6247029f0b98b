/**
 * Which addresses from a model's answer may become live elements. Everything else is shown as text:
 * an answer is untrusted input, and a link or picture with another scheme could run script, reach
 * local files or the application's own pages.
 */

const LINK_SCHEMES = /^(?:https?|mailto):/i
const PICTURE_SOURCES = /^(?:https?:|data:image\/|blob:)/i

export function isAllowedLinkAddress(address: string): boolean {
  return LINK_SCHEMES.test(address)
}

export function isAllowedPictureSource(source: string): boolean {
  return PICTURE_SOURCES.test(source)
}
