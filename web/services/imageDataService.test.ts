import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ImageDataService } from './imageDataService'
import { imageDatabase } from './imageDatabase'
import { captureConsole, resetDatabases } from './testDatabases'

const service = ImageDataService.getInstance()

function pngFile(name = 'cat.png') {
  return new File([new Uint8Array([137, 80, 78, 71, 1, 2, 3])], name, { type: 'image/png' })
}

beforeEach(resetDatabases)
afterEach(() => vi.restoreAllMocks())

describe('ImageDataService', () => {
  // The in-memory IndexedDB of the unit tests cannot keep the test document's Blobs, so the stored image data
  // and its object URLs are checked in Chromium (e2e/data.e2e.ts).
  it('stores the file as a record and numbers images from 1', async () => {
    const lines = captureConsole('log')
    expect(await service.addImage(pngFile('a.png'))).toBe(1)
    expect(await service.addImage(pngFile('b.png'))).toBe(2)
    expect(await service.findById(1)).toMatchObject({ id: 1, name: 'a.png', mimeType: 'image/png', size: 7 })
    expect(lines).toContain('[ImageDataService] 成功添加图片: a.png, ID: 1')
  })

  it('answers null for a missing image, with a warning for its URL', async () => {
    const warnings = captureConsole('warn')
    expect(await service.findById(42)).toBeNull()
    expect(await service.getBlobUrl(42)).toBeNull()
    expect(warnings).toEqual(['[ImageDataService] 图片不存在, ID: 42'])
  })

  it('only logs a failed release', () => {
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {
      throw new Error('bad url')
    })
    const warnings = captureConsole('warn')
    expect(() => service.releaseBlobUrl('blob:x')).not.toThrow()
    expect(warnings[0]).toMatch(/^\[ImageDataService\] 释放Blob URL失败:/)
  })

  it('deletes a missing image silently with the usual line', async () => {
    const lines = captureConsole('log')
    await expect(service.deleteImage(9)).resolves.toBeUndefined()
    expect(lines).toEqual(['[ImageDataService] 成功删除图片 ID: 9'])
  })

  it.each([
    ['addImage', 'addImage', () => service.addImage(pngFile()), '[ImageDataService] 添加图片失败:', '添加图片失败'],
    ['findById', 'getImage', () => service.findById(1), '[ImageDataService] 获取图片记录失败:', '获取图片记录失败'],
    ['getBlobUrl', 'getBlobUrl', () => service.getBlobUrl(1), '[ImageDataService] 获取图片Blob URL失败:', '获取图片Blob URL失败'],
    ['deleteImage', 'deleteImage', () => service.deleteImage(1), '[ImageDataService] 删除图片失败:', '删除图片失败'],
  ] as const)('%s throws its default text, or the cause text', async (_name, method, call, logText, text) => {
    const errors = captureConsole('error')
    vi.spyOn(imageDatabase, method).mockRejectedValueOnce(new Error()).mockRejectedValueOnce(new Error('quota exceeded'))
    await expect(call()).rejects.toThrow(new Error(text))
    await expect(call()).rejects.toThrow(new Error('quota exceeded'))
    expect(errors[0].startsWith(logText)).toBe(true)
  })
})
