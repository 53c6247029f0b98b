import { computed, ref, watch } from 'vue'
import { toast } from 'vue-sonner'
import { useModelStore } from '@/stores/model'

/**
 * The API tab's provider list: which record the right pane edits, and adding, renaming, deleting and
 * enabling providers with the toasts that report them.
 */
export function useProviderSettings() {
  const models = useModelStore()
  const selectedKey = ref('')
  const providers = computed(() => models.providerList)
  const selectedProvider = computed(() => (selectedKey.value ? models.getProvider(selectedKey.value) : undefined))

  const listed = (key: string) => providers.value.some((record) => record.key === key)

  /** The default pair's provider when the list has it, else the first record. */
  function chooseAfresh(): void {
    const list = providers.value
    selectedKey.value = listed(models.provider) ? models.provider : (list[0]?.key ?? '')
  }

  chooseAfresh()
  watch(providers, () => {
    if (!selectedKey.value || !listed(selectedKey.value)) chooseAfresh()
  })
  watch(
    () => models.provider,
    (key) => {
      if (listed(key)) selectedKey.value = key
    },
  )

  function select(key: string): void {
    selectedKey.value = key
  }

  function addProvider(name: string): void {
    const key = models.addProvider({ name, apiKey: '', baseUrl: '', models: [] })
    toast.success(`供应商 ${name} 添加成功`)
    selectedKey.value = key
  }

  function renameProvider(key: string, name: string): void {
    models.updateProvider(key, { displayName: name })
    toast.success(`供应商已重命名为 ${name}`)
  }

  function deleteProvider(key: string, displayName: string): void {
    if (key === selectedKey.value) selectedKey.value = providers.value.find((record) => record.key !== key)?.key ?? ''
    models.removeProvider(key)
    toast.success(`供应商 ${displayName} 已删除`)
  }

  /** Enabling also refreshes the provider's model list in the background; its outcome is only logged. */
  function toggleProvider(key: string, enabled: boolean): void {
    models.setProviderActive(key, enabled)
    if (!enabled) return
    models.fetchProviderModels(key).then(
      () => console.log(`Successfully updated model list for ${key} on toggle.`),
      (error: unknown) => console.warn(`Failed to update model list for ${key} on toggle:`, error),
    )
  }

  return { providers, selectedKey, selectedProvider, select, addProvider, renameProvider, deleteProvider, toggleProvider }
}
