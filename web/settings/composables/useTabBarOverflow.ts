import { computed, watch, type Ref } from 'vue'
import { useResizeObserver, useScroll } from '@vueuse/core'

/**
 * A tab bar wider than its window scrolls sideways. It says so: the ends where more tabs lie get an arrow (over a
 * fade) that scrolls the bar by most of its width, and the current tab is kept in view.
 */
export function useTabBarOverflow(bar: Ref<HTMLElement | null>, activeTab: Ref<string>) {
  const { arrivedState, measure } = useScroll(bar)
  useResizeObserver(bar, measure)

  const moreBefore = computed(() => !arrivedState.left)
  const moreAfter = computed(() => !arrivedState.right)

  function scrollByPage(direction: 1 | -1): void {
    const element = bar.value
    if (element) element.scrollBy({ left: direction * Math.round(element.clientWidth * 0.8), behavior: 'smooth' })
  }

  function showActiveTab(): void {
    bar.value?.querySelector('.menu-item-active')?.scrollIntoView({ block: 'nearest', inline: 'nearest' })
  }
  useResizeObserver(bar, showActiveTab)
  watch(activeTab, showActiveTab, { flush: 'post' })

  return { moreBefore, moreAfter, scrollByPage }
}
