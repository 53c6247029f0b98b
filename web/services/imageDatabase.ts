import Dexie, { type Table } from 'dexie'
import type { ImageRecord } from './records'

export type NewImage = Pick<ImageRecord, 'name' | 'blob' | 'mimeType' | 'size'>

/** The attached images, table `images` of "ImageDatabase". */
export class ImageDatabase extends Dexie {
  images!: Table<ImageRecord, number>

  constructor() {
    super('ImageDatabase')
    this.version(1).stores({ images: '++id, name, mimeType, createdAt' })
  }

  addImage(data: NewImage): Promise<number> {
    const record: Omit<ImageRecord, 'id'> = { ...data, createdAt: new Date() }
    return this.images.add(record as ImageRecord)
  }

  getImage(id: number): Promise<ImageRecord | undefined> {
    return this.images.get(id)
  }

  deleteImage(id: number): Promise<void> {
    return this.images.delete(id)
  }

  async getBlobUrl(id: number): Promise<string | null> {
    const record = await this.images.get(id)
    return record ? URL.createObjectURL(record.blob) : null
  }

  releaseBlobUrl(url: string): void {
    URL.revokeObjectURL(url)
  }
}

export const imageDatabase = new ImageDatabase()
