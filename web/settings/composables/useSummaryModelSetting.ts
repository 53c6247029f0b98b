import { computed, onMounted, watch } from 'vue'
import { toast } from 'vue-sonner'
import type { ProviderConfig } from '@/providers/presets'
import { useModelStore } from '@/stores/model'
import { useSettingStore } from '@/stores/setting'

interface ModelPair {
  provider: string
  model: string
}

export interface SummaryModelOption extends ModelPair {
  label: string
  /** Provider key + "/" + model id; the model id may itself hold "/" (as OpenRouter's ids do). */
  value: string
  /** The stored pair while it is not on offer: shown as what is in force, not chosen again. */
  disabled?: boolean
}

const UNAVAILABLE_MARK = '（不可用）'

/** Said when the chosen pair stops being offered while the page is open and is therefore cleared. */
export function clearedSummaryModelText(model: string): string {
  return `总结模型 ${model} 已不可用（供应商已关闭或已移除该模型），已清除该选择，标题将由当前对话模型生成`
}

/** Where earlier versions kept the summary model, as provider key + ":" + model id. */
const LEGACY_SUMMARY_MODEL_KEY = 'chat/summaryModelKey'

/** One option per selected model of every active provider, in the store's order. */
export function summaryModelOptions(activeProviders: readonly ProviderConfig[]): SummaryModelOption[] {
  return activeProviders.flatMap((record) =>
    record.selectedModels.map((model) => ({
      label: `${model} (${record.displayName || record.key})`,
      value: `${record.key}/${model}`,
      provider: record.key,
      model,
    })),
  )
}

/** The stored pair as an option of its own, marked unavailable, so that the select shows it instead of nothing. */
function unavailableOption(pair: ModelPair, providers: readonly ProviderConfig[]): SummaryModelOption {
  const record = providers.find((candidate) => candidate.key === pair.provider)
  const name = record?.displayName || pair.provider
  return { ...pair, label: `${pair.model} (${name})${UNAVAILABLE_MARK}`, value: `${pair.provider}/${pair.model}`, disabled: true }
}

function splitAtFirst(text: string, separator: string): ModelPair {
  const at = text.indexOf(separator)
  return { provider: text.slice(0, at), model: text.slice(at + separator.length) }
}

/**
 * The pair a chosen text stands for, split at its first "/" (else its first ":"). An empty choice clears
 * the pair; a text with neither separator means nothing.
 */
export function splitSummaryChoice(text: string): ModelPair | null {
  if (text === '') return { provider: '', model: '' }
  if (text.includes('/')) return splitAtFirst(text, '/')
  if (text.includes(':')) return splitAtFirst(text, ':')
  return null
}

/**
 * The summary-model select: its options and value, the separate-model switch that forgets and restores the
 * pair, the clearing of a pair that is no longer offered, and the one-time move of the legacy key.
 */
export function useSummaryModelSetting() {
  const settings = useSettingStore()
  const models = useModelStore()
  let remembered: ModelPair = { provider: '', model: '' }

  const offered = computed(() => summaryModelOptions(models.activeProviders))
  const noModels = computed(() => models.allModelList.length === 0)
  const shownValue = computed(() =>
    settings.summaryProvider && settings.summaryModel ? `${settings.summaryProvider}/${settings.summaryModel}` : '',
  )
  /** The stored pair is not on offer: it is shown marked, and no title is asked of it. */
  const unavailable = computed(() => shownValue.value !== '' && !offered.value.some((option) => option.value === shownValue.value))
  const options = computed(() => {
    if (!unavailable.value) return offered.value
    const stored = { provider: settings.summaryProvider, model: settings.summaryModel }
    return [...offered.value, unavailableOption(stored, models.providerList)]
  })

  function store(pair: ModelPair): void {
    settings.setSummaryModel(pair.model, pair.provider)
  }

  /**
   * A custom provider's key holds its name, which may hold "/", so an offered option gives its pair as it
   * was made; only other texts are split.
   */
  function choose(text: string): void {
    const pair = offered.value.find((option) => option.value === text) ?? splitSummaryChoice(text)
    if (pair) store(pair)
  }

  /** Remembers the pair in force; answers whether there was one. */
  function rememberCurrentPair(): boolean {
    if (!settings.summaryProvider || !settings.summaryModel) return false
    remembered = { provider: settings.summaryProvider, model: settings.summaryModel }
    return true
  }

  watch(
    () => settings.enableSeparateSummaryModel,
    (separate) => {
      if (!separate) {
        rememberCurrentPair()
        store({ provider: '', model: '' })
        return
      }
      const value = `${remembered.provider}/${remembered.model}`
      if (remembered.provider && remembered.model && offered.value.some((option) => option.value === value)) store(remembered)
    },
  )

  watch(offered, (next, previous) => {
    const value = shownValue.value
    if (next.length === 0 || previous.length === 0 || !value) return
    if (next.some((option) => option.value === value)) return
    console.log('总结模型选择被清空，因为当前选择的模型不再可用:', value)
    toast.warning(clearedSummaryModelText(settings.summaryModel))
    store({ provider: '', model: '' })
  })

  onMounted(() => {
    if (rememberCurrentPair()) return
    const legacy = localStorage.getItem(LEGACY_SUMMARY_MODEL_KEY)
    if (!legacy?.includes(':')) return
    const pair = splitAtFirst(legacy, ':')
    store(pair)
    remembered = pair
    localStorage.removeItem(LEGACY_SUMMARY_MODEL_KEY)
    console.log('已迁移总结模型配置从旧格式到新格式:', pair)
  })

  return { options, noModels, unavailable, shownValue, choose }
}
