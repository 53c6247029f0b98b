import { computed, ref } from 'vue'
import { useModelStore } from '@/stores/model'

export interface ModelGroup {
  providerKey: string
  displayName: string
  models: string[]
}

/** The header's model picker: the providers on offer, the filter over their models and the choice of the default pair. */
export function useModelSwitch() {
  const modelStore = useModelStore()
  const showPopover = ref(false)
  const filterText = ref('')

  /** Active providers with at least one chosen model, in list order. */
  const offeredGroups = computed<ModelGroup[]>(() =>
    modelStore.providerList
      .filter((record) => record.isActive && modelStore.getProviderSelectedModels(record.key).length > 0)
      .map((record) => ({
        providerKey: record.key,
        displayName: record.displayName,
        models: modelStore.getProviderSelectedModels(record.key),
      })),
  )

  const hasOffers = computed(() => offeredGroups.value.length > 0)

  const shownGroups = computed<ModelGroup[]>(() => {
    const filter = filterText.value.trim().toLowerCase()
    if (!filter) return offeredGroups.value
    return offeredGroups.value
      .map((group) => ({ ...group, models: group.models.filter((id) => id.toLowerCase().includes(filter)) }))
      .filter((group) => group.models.length > 0)
  })

  const hasDefaultPair = computed(() => modelStore.model !== '' && modelStore.provider !== '')

  /** The default provider's display name, or its key when no record names it. */
  const providerLabel = computed(() => {
    const record = modelStore.getProvider(modelStore.provider)
    return record?.displayName || modelStore.provider
  })

  const isCurrent = (providerKey: string, model: string) => modelStore.model === model && modelStore.provider === providerKey

  function choose(providerKey: string, model: string): void {
    modelStore.model = model
    modelStore.provider = providerKey
    showPopover.value = false
  }

  return { showPopover, filterText, hasOffers, shownGroups, hasDefaultPair, providerLabel, isCurrent, choose }
}
