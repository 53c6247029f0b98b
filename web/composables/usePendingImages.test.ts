import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { imageDatabase } from '@/services/imageDatabase'
import { ImageDataService } from '@/services/imageDataService'
import { captureConsole, resetDatabases } from '@/services/testDatabases'
import { flush, mountComposable, toastTexts } from '@/tests/withProviders'
import { usePendingImages, type PendingImages } from './usePendingImages'

const png = (name: string) => new File([new Uint8Array([137, 80, 78, 71])], name, { type: 'image/png' })
const text = (name: string) => new File(['plain'], name, { type: 'text/plain' })

async function storedIds(): Promise<number[]> {
  return (await imageDatabase.images.toArray()).map((record) => record.id)
}

function dropEvent(files: File[]): DragEvent {
  const event = new Event('drop', { cancelable: true }) as DragEvent
  Object.defineProperty(event, 'dataTransfer', { value: { files } })
  return event
}

let mounted: ReturnType<typeof mountComposable<PendingImages>> | undefined

function setUp(): PendingImages {
  mounted = mountComposable(usePendingImages)
  return mounted.value
}

// Deletions started by the composable, so that a test ends only after they have.
let deletions: Promise<void>[] = []

beforeEach(async () => {
  await resetDatabases()
  captureConsole('log')
  document.body.innerHTML = ''
  deletions = []
  const deleteImage = ImageDataService.prototype.deleteImage
  vi.spyOn(ImageDataService.prototype, 'deleteImage').mockImplementation(function (this: ImageDataService, id: number) {
    const deletion = deleteImage.call(this, id)
    deletions.push(deletion)
    return deletion
  })
})

afterEach(async () => {
  mounted?.wrapper.unmount()
  mounted = undefined
  // Unmounting deletes the images left in the list; let that end while the console is still captured.
  await Promise.allSettled(deletions)
  await flush()
  vi.restoreAllMocks()
})

describe('usePendingImages', () => {
  it('picks several files through a hidden picker, skipping a file that is not an image with one toast', async () => {
    const images = setUp()
    let picker: HTMLInputElement | undefined
    vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementation(function (this: HTMLInputElement) {
      picker = this
    })
    images.openFileSelector()
    expect(picker?.accept).toBe('image/*')
    expect(picker?.multiple).toBe(true)
    expect(picker?.isConnected).toBe(true)
    Object.defineProperty(picker, 'files', { value: [png('one.png'), text('two.txt'), png('three.png')] })
    picker?.dispatchEvent(new Event('change'))
    await images.whenStored()
    await flush()
    expect(images.pendingImages.value.map((item) => [item.imageId, item.alt, item.mimeType])).toEqual([
      [1, 'one.png', 'image/png'],
      [2, 'three.png', 'image/png'],
    ])
    expect(toastTexts()).toEqual(['文件 "two.txt" 不是有效的图片文件'])
    await new Promise((resolve) => setTimeout(resolve, 120))
    expect(picker?.isConnected).toBe(false)
  })

  it('removes a picker closed without a choice when the next one opens', () => {
    const images = setUp()
    vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementation(() => undefined)
    images.openFileSelector()
    images.openFileSelector()
    expect(document.querySelectorAll('input[type="file"]')).toHaveLength(1)
  })

  it('tells the user to wait when the picker is opened while a batch is being stored', async () => {
    const images = setUp()
    const storing = images.addFiles([png('slow.png')])
    const click = vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementation(() => undefined)
    images.openFileSelector()
    expect(click).not.toHaveBeenCalled()
    await storing
    await flush()
    expect(toastTexts()).toEqual(['正在处理图片，请稍候'])
  })

  it('keeps the images stored before a failure and stops the batch there', async () => {
    const images = setUp()
    captureConsole('error')
    const add = vi.spyOn(ImageDataService.prototype, 'addImage')
    add.mockResolvedValueOnce(7).mockRejectedValueOnce(new Error('disk full'))
    await images.addFiles([png('a.png'), png('b.png'), png('c.png')])
    await flush()
    expect(images.pendingImages.value.map((item) => item.imageId)).toEqual([7])
    expect(add).toHaveBeenCalledTimes(2)
    expect(toastTexts()).toEqual(['处理图片失败，请重试'])
  })

  it('takes dropped images whatever else is dropped, and refuses a drop without any image', async () => {
    const images = setUp()
    const mixed = dropEvent([text('notes.txt'), png('photo.png')])
    images.handleDrop(mixed)
    expect(mixed.defaultPrevented).toBe(true)
    await images.whenStored()
    images.handleDrop(dropEvent([text('only.txt')]))
    await flush()
    expect(images.pendingImages.value.map((item) => item.alt)).toEqual(['photo.png'])
    expect(toastTexts()).toEqual(['请拖拽图片文件'])
  })

  it('deletes the record of an image removed from the list', async () => {
    const images = setUp()
    await images.addFiles([png('a.png'), png('b.png')])
    const [first, second] = images.pendingImages.value
    await images.removePendingImage(second, 0)
    expect(images.pendingImages.value).toEqual([first])
    expect(await storedIds()).toEqual([1])
  })

  it('keeps an image whose record cannot be deleted, and says so', async () => {
    const images = setUp()
    captureConsole('error')
    await images.addFiles([png('a.png')])
    vi.spyOn(ImageDataService.prototype, 'deleteImage').mockRejectedValueOnce(new Error('locked'))
    await images.removePendingImage(images.pendingImages.value[0], 0)
    await flush()
    expect(images.pendingImages.value).toHaveLength(1)
    expect(toastTexts()).toEqual(['移除图片失败，请重试'])
  })

  it('refuses to remove an image that is not in the list', async () => {
    const images = setUp()
    const errors = captureConsole('error')
    await images.addFiles([png('a.png')])
    const stranger = { ...images.pendingImages.value[0], imageId: 99 }
    await images.removePendingImage(stranger, 0)
    await images.removePendingImage(stranger, 5)
    await flush()
    expect(toastTexts()).toEqual(['无法找到要移除的图片'])
    expect(errors).toEqual(['usePendingImages: Invalid index for removePendingImage 5'])
    expect(await storedIds()).toEqual([1])
  })

  it('keeps the records after a send clears the list', async () => {
    const images = setUp()
    await images.addFiles([png('a.png')])
    images.clearPendingImages()
    expect(images.pendingImages.value).toEqual([])
    mounted?.wrapper.unmount()
    mounted = undefined
    await flush()
    expect(await storedIds()).toEqual([1])
  })

  it('deletes the records of images never sent when the list goes away, but not those of a send under way', async () => {
    const images = setUp()
    await images.addFiles([png('a.png'), png('b.png')])
    images.reserve([images.pendingImages.value[1]])
    const late = images.addFiles([png('late.png')])
    mounted?.wrapper.unmount()
    mounted = undefined
    await late
    await flush()
    expect(await storedIds()).toEqual([2])
  })
})
