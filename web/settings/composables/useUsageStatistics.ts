import { computed, nextTick, onMounted, reactive, ref } from 'vue'
import { useAnalytics } from '@/composables/useAnalytics'

/** The statistics wait this long after the page opens, so that opening it stays smooth. */
const LOAD_DELAY_MS = 100
const MS_PER_MINUTE = 60_000

/** Milliseconds as whole minutes, halves rounded up. */
export function wholeMinutes(milliseconds: number): number {
  return Math.round(milliseconds / MS_PER_MINUTE)
}

/**
 * The statistics tab's figures, read once after the tab is mounted. They do not follow later changes;
 * the settings page reads them again when it is opened again.
 */
export function useUsageStatistics() {
  const { getStats } = useAnalytics()
  const loading = ref(true)
  const figures = reactive({ totalMessages: 0, totalTokens: 0, minutes: 0, conversationCount: 0 })

  async function load(): Promise<void> {
    try {
      const stats = getStats()
      const [totalMessages, totalTokens, totalTime, conversationCount] = await Promise.all([
        stats.totalMessages,
        stats.totalTokens,
        stats.totalTime,
        stats.conversationCount,
      ])
      Object.assign(figures, { totalMessages, totalTokens, minutes: wholeMinutes(totalTime), conversationCount })
    } catch (error) {
      console.error('[AnalyticsComponent] 加载分析数据失败:', error)
    } finally {
      loading.value = false
    }
  }

  onMounted(async () => {
    await nextTick()
    await new Promise((resolve) => setTimeout(resolve, LOAD_DELAY_MS))
    await load()
  })

  /** Grouped by the web view's locale, such as "12,345". */
  const tokensText = computed(() => figures.totalTokens.toLocaleString())

  return { loading, figures, tokensText }
}
