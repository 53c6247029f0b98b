import { nextTick, ref, watch, type Ref, type WatchSource } from 'vue'

export interface MountedOnFirstOpen {
  /** False until the first opening; then true for good, so that closing still plays its animation. */
  mounted: Ref<boolean>
  /** The open state to hand to the mounted component. */
  shown: Ref<boolean>
}

/**
 * Lets a closed dialog, menu or picker stay out of the page until it is first opened, so that the first screen
 * does not pay for what it does not show.
 *
 * At its first opening the component is mounted closed and opened one tick later: it then sees the same change
 * from closed to open as a component that was there all along, with its opening animation and its own reaction
 * to being opened.
 */
export function useMountedOnFirstOpen(open: WatchSource<boolean>): MountedOnFirstOpen {
  const mounted = ref(false)
  const shown = ref(false)
  let latest = false
  watch(
    open,
    async (value) => {
      latest = value
      if (value && !mounted.value) {
        mounted.value = true
        await nextTick()
      }
      // A closing during that tick wins over the opening that started it.
      shown.value = latest
    },
    { immediate: true },
  )
  return { mounted, shown }
}
