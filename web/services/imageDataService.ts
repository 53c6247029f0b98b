import { imageDatabase } from './imageDatabase'
import type { ImageRecord } from './records'
import { errorText } from './serviceErrors'

/** Logs the failure and throws an error carrying the cause's text, or the operation's default text. */
function rethrow(logText: string, error: unknown, defaultText: string): never {
  console.error(logText, error)
  throw new Error(errorText(error, defaultText))
}

/** Keeps the images attached to messages. Unlike the other data services it throws errors with texts. */
export class ImageDataService {
  private static instance: ImageDataService | undefined

  static getInstance(): ImageDataService {
    ImageDataService.instance ??= new ImageDataService()
    return ImageDataService.instance
  }

  /** Stores a copy of the file's data, so the record does not depend on the picked file staying readable. */
  async addImage(file: File): Promise<number> {
    try {
      const blob = new Blob([await file.arrayBuffer()], { type: file.type })
      const id = await imageDatabase.addImage({ name: file.name, blob, mimeType: file.type, size: file.size })
      console.log(`[ImageDataService] 成功添加图片: ${file.name}, ID: ${id}`)
      return id
    } catch (error) {
      rethrow('[ImageDataService] 添加图片失败:', error, '添加图片失败')
    }
  }

  async findById(id: number): Promise<ImageRecord | null> {
    try {
      return (await imageDatabase.getImage(id)) ?? null
    } catch (error) {
      rethrow('[ImageDataService] 获取图片记录失败:', error, '获取图片记录失败')
    }
  }

  /** A new object URL of the image on every call; the caller hands each back to `releaseBlobUrl`. */
  async getBlobUrl(id: number): Promise<string | null> {
    try {
      const url = await imageDatabase.getBlobUrl(id)
      if (url === null) {
        console.warn(`[ImageDataService] 图片不存在, ID: ${id}`)
        return null
      }
      console.log(`[ImageDataService] 获取图片Blob URL成功, ID: ${id}`)
      return url
    } catch (error) {
      rethrow('[ImageDataService] 获取图片Blob URL失败:', error, '获取图片Blob URL失败')
    }
  }

  releaseBlobUrl(url: string): void {
    try {
      imageDatabase.releaseBlobUrl(url)
      console.log(`[ImageDataService] 释放Blob URL: ${url}`)
    } catch (error) {
      console.warn('[ImageDataService] 释放Blob URL失败:', error)
    }
  }

  async deleteImage(id: number): Promise<void> {
    try {
      await imageDatabase.deleteImage(id)
      console.log(`[ImageDataService] 成功删除图片 ID: ${id}`)
    } catch (error) {
      rethrow('[ImageDataService] 删除图片失败:', error, '删除图片失败')
    }
  }
}
