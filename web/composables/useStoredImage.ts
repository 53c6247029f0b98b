import { onScopeDispose, ref, watch, type Ref } from 'vue'
import { ImageDataService } from '@/services/imageDataService'
import type { ImageRef } from '@/services/records'

/**
 * An object URL for a stored picture of a message. The URL is handed back to the image store when the picture
 * changes and when the view goes away; a load that finishes after that hands its URL back at once.
 */
export function useStoredImage(imageData: Ref<ImageRef | undefined>) {
  const url = ref<string>()
  const loading = ref(true)
  const failed = ref(false)
  const service = ImageDataService.getInstance()
  let generation = 0

  function release(): void {
    if (url.value) service.releaseBlobUrl(url.value)
    url.value = undefined
  }

  async function load(): Promise<void> {
    const current = (generation += 1)
    const data = imageData.value
    const imageId = data?.imageId
    if (!data || typeof imageId !== 'number') {
      console.error('ImageDisplayComponent: Invalid imageData or imageId', data)
      loading.value = false
      failed.value = true
      return
    }
    loading.value = true
    failed.value = false
    try {
      const loaded = await service.getBlobUrl(imageId)
      if (current !== generation) {
        if (loaded) service.releaseBlobUrl(loaded)
        return
      }
      if (loaded) url.value = loaded
      else {
        console.error('ImageDisplayComponent: Failed to get blob URL for imageId ' + imageId)
        failed.value = true
      }
    } catch (error) {
      if (current !== generation) return
      console.error('ImageDisplayComponent: Error loading image ' + imageId, error)
      failed.value = true
    } finally {
      if (current === generation) loading.value = false
    }
  }

  watch(
    () => imageData.value?.imageId,
    () => {
      release()
      void load()
    },
    { immediate: true },
  )

  onScopeDispose(() => {
    generation += 1
    release()
  })

  /** The picture element could not show the URL. */
  function markFailed(): void {
    failed.value = true
  }

  return { url, loading, failed, markFailed }
}
