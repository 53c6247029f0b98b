/**
 * Small helpers over a message's content, which is a text, one image part, or a list of texts
 * and image parts. They accept anything, because stored records may hold older or odd shapes.
 */

import type { ImageRef, MessageContent } from '@/services/records'

export type { ImageRef, MessageContent }

function isImagePart(value: unknown): value is ImageRef {
  return typeof value === 'object' && value !== null && (value as { type?: unknown }).type === 'image'
}

function imagePlaceholder(image: ImageRef): string {
  return image.alt ? `[图片: ${image.alt}]` : '[图片]'
}

/** The content as one text, with a placeholder for each image. */
export function contentToText(content: unknown): string {
  if (typeof content === 'string') return content
  if (Array.isArray(content)) {
    return content
      .map((item) => (typeof item === 'string' ? item : isImagePart(item) ? imagePlaceholder(item) : ''))
      .join('\n')
  }
  if (isImagePart(content)) return imagePlaceholder(content)
  return ''
}

/** The image parts of the content, in order. */
export function getContentImages(content: unknown): ImageRef[] {
  if (Array.isArray(content)) return content.filter(isImagePart)
  if (isImagePart(content)) return [content]
  return []
}

/** The content without its image parts; nothing when only images were there. */
export function stripContentImages(content: unknown): unknown {
  if (!content) return content
  if (Array.isArray(content)) {
    if (content.length === 0) return content
    const rest = content.filter((item) => !isImagePart(item))
    return rest.length > 0 ? rest : undefined
  }
  if (isImagePart(content)) return undefined
  return content
}

/** Only the text items of the content, joined by line breaks. */
export function getContentText(content: unknown): string {
  if (typeof content === 'string') return content
  if (Array.isArray(content)) return content.filter((item): item is string => typeof item === 'string').join('\n')
  return ''
}

/** New content holding the new text and every image of the old content. */
export function replaceContentText(oldContent: unknown, newText: string): MessageContent {
  const hasText = newText.trim() !== ''
  if (Array.isArray(oldContent)) {
    const images = oldContent.filter(isImagePart)
    if (images.length === 0) return newText
    return hasText ? [newText, ...images] : images
  }
  if (isImagePart(oldContent)) return hasText ? [newText, oldContent] : oldContent
  return newText
}
