import { computed, ref } from 'vue'
import { toast } from 'vue-sonner'
import { providerRequestFailure } from '@/lib/failureAdvice'
import type { ProviderConfig } from '@/providers/presets'
import { useModelStore } from '@/stores/model'
import type { PendingConnection } from './useProviderConnection'

/** The ids that hold the filter text, compared without regard to letter case; all of them for no filter. */
export function filterModelIds(ids: readonly string[], filter: string): string[] {
  if (!filter) return [...ids]
  const wanted = filter.toLowerCase()
  return ids.filter((id) => id.toLowerCase().includes(wanted))
}

/**
 * The model lists of the selected provider: the selected models and all models the provider listed, a
 * filter, fetching the list, and adding or removing ids. The view and the filter belong to the panel and
 * stay as they are when another provider is selected.
 */
export function useModelManager(provider: () => ProviderConfig, pendingConnection: () => PendingConnection | undefined = () => undefined) {
  const models = useModelStore()
  const showAllModels = ref(false)
  const filterText = ref('')
  const loading = ref(false)

  const key = () => provider().key
  const allModels = computed(() => models.getProviderModels(key()))
  const shownModels = computed(() =>
    filterModelIds(showAllModels.value ? allModels.value : models.getProviderSelectedModels(key()), filterText.value),
  )
  /** A key behind a locked keyring counts: fetching asks for the keyring to be unlocked. */
  const hasKey = (record: ProviderConfig) => record.apiKey !== '' || models.lockedKeyProviders.has(record.key)
  const canFetch = computed(() => {
    if (loading.value) return false
    if (pendingConnection()?.complete) return true
    const record = models.getProvider(key())
    return Boolean(record?.baseUrl) && record !== undefined && hasKey(record)
  })

  /** Fetches with what the connection fields hold, typed but not yet stored included. */
  async function fetchAll(): Promise<void> {
    pendingConnection()?.commit()
    const record = models.getProvider(key())
    if (!record?.baseUrl || !hasKey(record)) {
      toast.warning('请先配置 Base URL 和 API Key')
      return
    }
    loading.value = true
    try {
      const refused = await models.unlockKey(record.key)
      if (refused) {
        toast.error(refused)
        return
      }
      await models.fetchProviderModels(record.key)
      const listed = models.getProviderModels(record.key)
      if (listed.length === 0) {
        toast.warning('未获取到任何模型，请检查API配置或手动添加模型')
        console.warn('not get models')
        return
      }
      showAllModels.value = true
      toast.success(`成功获取到 ${listed.length} 个模型`)
    } catch (cause) {
      toast.error(providerRequestFailure(cause))
    } finally {
      loading.value = false
    }
  }

  function addAll(): void {
    const missing = allModels.value.filter((id) => !models.isModelSelectedByProvider(key(), id))
    if (missing.length === 0) {
      toast.info('所有可用模型都已添加')
    } else {
      for (const id of missing) models.addModelToProvider(key(), id)
      toast.success(`已成功添加 ${missing.length} 个模型`)
    }
    showAllModels.value = false
  }

  function replaceAll(): void {
    const listed = [...allModels.value]
    if (listed.length === 0) {
      toast.warning('暂无可用模型')
      return
    }
    // Emptied one by one, then refilled: the model store keeps the default model among the selected ids.
    for (const id of [...models.getProviderSelectedModels(key())]) models.removeModelFromProvider(key(), id)
    for (const id of listed) models.addModelToProvider(key(), id)
    toast.success(`已成功替换为 ${listed.length} 个模型`)
    showAllModels.value = false
  }

  function addModel(id: string): void {
    models.addModelToProvider(key(), id)
    toast.success(`模型 ${id} 已添加到已选择列表`)
  }

  function removeModel(id: string): void {
    models.removeModelFromProvider(key(), id)
    toast.success(`模型 ${id} 已从已选择列表移除`)
  }

  function addCustomModel(id: string): void {
    models.addModelToProvider(key(), id)
    toast.success(`自定义模型 ${id} 添加成功`)
  }

  const isSelected = (id: string) => models.isModelSelectedByProvider(key(), id)

  return {
    showAllModels,
    filterText,
    loading,
    shownModels,
    canFetch,
    fetchAll,
    addAll,
    replaceAll,
    addModel,
    removeModel,
    addCustomModel,
    isSelected,
  }
}
