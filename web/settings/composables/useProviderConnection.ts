import { computed, ref, watch } from 'vue'
import { toast } from 'vue-sonner'
import { maskSecret } from '@/lib/secrets'
import { presetProviders, type ProviderConfig } from '@/providers/presets'
import { useModelStore } from '@/stores/model'

/** The base URL shown as an example: the OpenAI preset's. */
export const BASE_URL_EXAMPLE = presetProviders.find((record) => record.key === 'openai')?.baseUrl ?? ''

/** An absolute http or https address with a host; nothing else can serve as a provider's base URL. */
export function isHttpUrl(text: string): boolean {
  try {
    const url = new URL(text)
    return (url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== ''
  } catch {
    return false
  }
}

/** The chat endpoint the OpenAI client calls: the base URL, one trailing "/" less, + "/chat/completions". */
export function chatEndpoint(baseUrl: string): string {
  return `${baseUrl.replace(/\/$/, '')}/chat/completions`
}

/**
 * The base URL and API key fields of one provider.
 *
 * A base URL is stored as it is typed, but only while it is empty or a valid http(s) address: a broken one
 * would break every later request, so it is refused and the stored address stays in force.
 *
 * The key field never shows the stored key: it starts empty, says that a key is set (masked), and
 * whatever is typed replaces the stored key at once; emptying it or "清除密钥" deletes it.
 */
export function useProviderConnection(provider: () => ProviderConfig) {
  const models = useModelStore()
  const baseUrlDraft = ref(provider().baseUrl)
  const apiKeyDraft = ref('')

  watch(
    () => provider().key,
    () => {
      baseUrlDraft.value = provider().baseUrl
      apiKeyDraft.value = ''
    },
  )

  const baseUrlInvalid = computed(() => {
    const text = baseUrlDraft.value.trim()
    return text !== '' && !isHttpUrl(text)
  })
  const endpoint = computed(() => (provider().baseUrl ? chatEndpoint(provider().baseUrl) : ''))

  function editBaseUrl(text: string): void {
    baseUrlDraft.value = text
    const address = text.trim()
    if (address === '' || isHttpUrl(address)) models.updateProvider(provider().key, { baseUrl: address })
  }

  /** Leaving the field with a refused address says so and puts the stored address back. */
  function finishBaseUrl(): void {
    if (!baseUrlInvalid.value) return
    toast.warning(`请输入有效的URL地址（例如${BASE_URL_EXAMPLE}）`, { description: '未保存，已保留原地址' })
    baseUrlDraft.value = provider().baseUrl
  }

  const hasStoredKey = computed(() => provider().apiKey !== '')
  const apiKeyPlaceholder = computed(() => {
    if (hasStoredKey.value) return `已设置 ${maskSecret(provider().apiKey)}，输入新密钥以替换`
    if (models.lockedKeyProviders.has(provider().key)) return '已设置（密钥环已锁定，使用时将请求解锁），输入新密钥以替换'
    return '请输入 API 密钥'
  })

  function editApiKey(text: string): void {
    apiKeyDraft.value = text
    models.updateProvider(provider().key, { apiKey: text })
  }

  function clearApiKey(): void {
    editApiKey('')
  }

  return {
    baseUrlDraft,
    baseUrlInvalid,
    endpoint,
    editBaseUrl,
    finishBaseUrl,
    apiKeyDraft,
    hasStoredKey,
    apiKeyPlaceholder,
    editApiKey,
    clearApiKey,
  }
}
