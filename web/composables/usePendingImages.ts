import { inject, onScopeDispose, provide, ref, type InjectionKey, type Ref } from 'vue'
import { useMessage } from 'naive-ui'
import { ImageDataService } from '@/services/imageDataService'

/** One image waiting to be sent, already stored in the image database. */
export interface PendingImage {
  imageId: number
  previewUrl: string
  alt: string
  mimeType: string
  file: File
}

export interface PendingImages {
  pendingImages: Ref<PendingImage[]>
  isProcessingImage: Ref<boolean>
  isDragOver: Ref<boolean>
  openFileSelector: () => void
  removePendingImage: (image: PendingImage, index: number) => Promise<void>
  clearPendingImages: () => void
  handleDragOver: (event: DragEvent) => void
  handleDragLeave: (event: DragEvent) => void
  handleDrop: (event: DragEvent) => void
  /** Stores files as one batch; a batch already in progress makes this return at once. */
  addFiles: (files: File[]) => Promise<void>
  /** Settles once the batch being stored (if any) has ended, so a send can take its images along. */
  whenStored: () => Promise<void>
  /** Keeps the images of a send from being deleted with the list while the send is under way. */
  reserve: (images: PendingImage[]) => () => void
}

const isImage = (file: File) => file.type.startsWith('image/')
const PICKER_REMOVAL_DELAY_MS = 100

/**
 * A list of images waiting to be sent, in the order picked; each call makes a new, independent list.
 * Images are stored the moment they are picked or dropped. When the list goes away with its input area,
 * the images still in it were never sent, so their records are deleted rather than left behind.
 */
export function usePendingImages(): PendingImages {
  const message = useMessage()
  const images = ImageDataService.getInstance()
  const pendingImages = ref<PendingImage[]>([])
  const isProcessingImage = ref(false)
  const isDragOver = ref(false)
  let currentBatch: Promise<void> = Promise.resolve()
  let abandonedPicker: HTMLInputElement | undefined
  let disposed = false
  const reserved = new Set<number>()

  async function storeBatch(files: File[]): Promise<void> {
    for (const file of files) {
      if (!isImage(file)) {
        message.error(`文件 "${file.name}" 不是有效的图片文件`)
        continue
      }
      try {
        const imageId = await images.addImage(file)
        if (disposed) {
          // The input area closed while this image was being stored: nobody can send it any more.
          void discard(imageId)
          continue
        }
        pendingImages.value = [
          ...pendingImages.value,
          { imageId, previewUrl: URL.createObjectURL(file), alt: file.name, mimeType: file.type, file },
        ]
      } catch (error) {
        console.error('usePendingImages: 处理图片失败:', error)
        message.error('处理图片失败，请重试')
        return
      }
    }
  }

  function addFiles(files: File[]): Promise<void> {
    if (isProcessingImage.value) return Promise.resolve()
    isProcessingImage.value = true
    currentBatch = storeBatch(files).finally(() => {
      isProcessingImage.value = false
    })
    return currentBatch
  }

  function openFileSelector(): void {
    if (isProcessingImage.value) {
      message.info('正在处理图片，请稍候')
      return
    }
    // A picker closed without a choice sends no change and stays in the page; the next opening removes it.
    abandonedPicker?.remove()
    const picker = document.createElement('input')
    abandonedPicker = picker
    picker.type = 'file'
    picker.accept = 'image/*'
    picker.multiple = true
    picker.style.display = 'none'
    picker.addEventListener('change', () => {
      const files = [...(picker.files ?? [])]
      if (files.length > 0 && !isProcessingImage.value) void addFiles(files)
      setTimeout(() => picker.remove(), PICKER_REMOVAL_DELAY_MS)
    })
    document.body.append(picker)
    picker.click()
  }

  async function removePendingImage(image: PendingImage, index: number): Promise<void> {
    const list = pendingImages.value
    if (index < 0 || index >= list.length) {
      console.error('usePendingImages: Invalid index for removePendingImage', index)
      return
    }
    let position = index
    if (list[index].imageId !== image.imageId) {
      position = list.findIndex((item) => item.imageId === image.imageId)
      if (position < 0) {
        message.error('无法找到要移除的图片')
        return
      }
    }
    try {
      await images.deleteImage(image.imageId)
    } catch (error) {
      console.error('usePendingImages: 移除图片失败:', error)
      message.error('移除图片失败，请重试')
      return
    }
    URL.revokeObjectURL(list[position].previewUrl)
    pendingImages.value = pendingImages.value.filter((item) => item.imageId !== image.imageId)
  }

  /** Empties the list after a send: the stored images now belong to the user message. */
  function clearPendingImages(): void {
    for (const item of pendingImages.value) URL.revokeObjectURL(item.previewUrl)
    pendingImages.value = []
  }

  function handleDragOver(event: DragEvent): void {
    event.preventDefault()
    event.stopPropagation()
    isDragOver.value = true
  }

  function handleDragLeave(event: DragEvent): void {
    event.preventDefault()
    event.stopPropagation()
    isDragOver.value = false
  }

  function handleDrop(event: DragEvent): void {
    event.preventDefault()
    event.stopPropagation()
    isDragOver.value = false
    const files = [...(event.dataTransfer?.files ?? [])]
    if (files.length === 0) return
    const imageFiles = files.filter(isImage)
    if (imageFiles.length === 0) {
      message.error('请拖拽图片文件')
      return
    }
    void addFiles(imageFiles)
  }

  function whenStored(): Promise<void> {
    return currentBatch
  }

  function reserve(items: PendingImage[]): () => void {
    const ids = items.map((item) => item.imageId)
    for (const id of ids) reserved.add(id)
    return () => ids.forEach((id) => reserved.delete(id))
  }

  async function discard(imageId: number): Promise<void> {
    try {
      await images.deleteImage(imageId)
    } catch (error) {
      console.error('usePendingImages: 移除图片失败:', error)
    }
  }

  onScopeDispose(() => {
    disposed = true
    abandonedPicker?.remove()
    for (const item of pendingImages.value) {
      URL.revokeObjectURL(item.previewUrl)
      if (!reserved.has(item.imageId)) void discard(item.imageId)
    }
    pendingImages.value = []
  })

  return {
    pendingImages,
    isProcessingImage,
    isDragOver,
    openFileSelector,
    removePendingImage,
    clearPendingImages,
    handleDragOver,
    handleDragLeave,
    handleDrop,
    addFiles,
    whenStored,
    reserve,
  }
}

const sharedPendingImagesKey: InjectionKey<PendingImages> = Symbol('sharedPendingImages')

/** Makes one pending list for every input area below the calling component (the draft page's two layouts). */
export function provideSharedPendingImages(): PendingImages {
  const shared = usePendingImages()
  provide(sharedPendingImagesKey, shared)
  return shared
}

/** The list shared by an ancestor, or a list of the input area's own. */
export function useInputAreaPendingImages(): PendingImages {
  return inject(sharedPendingImagesKey, null) ?? usePendingImages()
}
