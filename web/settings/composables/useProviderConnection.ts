import { computed, onBeforeUnmount, ref, watch } from 'vue'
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

/** What the model list needs of the connection fields: whether they are filled, and storing what they hold. */
export interface PendingConnection {
  complete: boolean
  commit: () => void
}

/**
 * The base URL and API key fields of one provider.
 *
 * Both fields keep what is typed to themselves and store it once the user has finished: on leaving the field,
 * on Enter, on a change made while the field was not focused (keys that arrived after a click, see
 * keysTypedBeforeClick), when another provider is chosen, when the form goes away, and before the model list is
 * fetched. So a key reaches the keyring whole (storing it may open the keyring's own prompt, which takes the
 * keyboard), and a keystroke changes nothing on the page but the field itself: the endpoint line shows the
 * stored address, and a refused address is named once the field is left.
 *
 * A base URL is stored only while it is empty or a valid http(s) address: a broken one would break every later
 * request, so it is refused, kept in the field to be mended, and the stored address stays in force.
 *
 * The key field never shows the stored key: it starts empty, says that a key is set (masked), and what is typed
 * replaces the stored key; emptying a typed key or "清除密钥" deletes it.
 */
export function useProviderConnection(provider: () => ProviderConfig) {
  const models = useModelStore()
  const baseUrlDraft = ref(provider().baseUrl)
  const apiKeyDraft = ref('')
  /** The key text this field last stored, so that leaving an untouched field deletes nothing. */
  let storedKeyDraft = ''

  /** Set when the field was left holding an address that is not stored; cleared by the next edit. */
  const baseUrlRefused = ref(false)
  const baseUrlInvalid = computed(() => {
    const text = baseUrlDraft.value.trim()
    return text !== '' && !isHttpUrl(text)
  })
  /** The address in force once the field is left: the typed one when it is valid, else the stored one. */
  const baseUrlInForce = computed(() => (baseUrlInvalid.value ? provider().baseUrl : baseUrlDraft.value.trim()))
  const endpoint = computed(() => (provider().baseUrl ? chatEndpoint(provider().baseUrl) : ''))

  function editBaseUrl(text: string): void {
    baseUrlDraft.value = text
    baseUrlRefused.value = false
  }

  function commitBaseUrl(key: string): void {
    if (baseUrlInvalid.value || models.getProvider(key)?.baseUrl === baseUrlInForce.value) return
    models.updateProvider(key, { baseUrl: baseUrlInForce.value })
  }

  /** Leaving the field stores a valid address; a refused one is named, and the stored one stays in force. */
  function finishBaseUrl(): void {
    if (!baseUrlInvalid.value) return commitBaseUrl(provider().key)
    if (baseUrlRefused.value) return
    baseUrlRefused.value = true
    toast.warning(`请输入有效的URL地址（例如${BASE_URL_EXAMPLE}）`, { description: '未保存，已保留原地址' })
  }

  /** A change made while the field was not focused: stored when valid, named when the field is left again. */
  function storeBaseUrl(): void {
    commitBaseUrl(provider().key)
  }

  const hasStoredKey = computed(() => provider().apiKey !== '')
  const apiKeyPlaceholder = computed(() => {
    if (hasStoredKey.value) return `已设置 ${maskSecret(provider().apiKey)}，输入新密钥以替换`
    if (models.lockedKeyProviders.has(provider().key)) return '已设置（密钥环已锁定，使用时将请求解锁），输入新密钥以替换'
    return '请输入 API 密钥'
  })

  function editApiKey(text: string): void {
    apiKeyDraft.value = text
  }

  function commitApiKey(key: string): void {
    if (apiKeyDraft.value === storedKeyDraft) return
    storedKeyDraft = apiKeyDraft.value
    models.updateProvider(key, { apiKey: apiKeyDraft.value })
  }

  function finishApiKey(): void {
    commitApiKey(provider().key)
  }

  function clearApiKey(): void {
    apiKeyDraft.value = ''
    storedKeyDraft = ''
    models.updateProvider(provider().key, { apiKey: '' })
  }

  function commit(key = provider().key): void {
    commitBaseUrl(key)
    commitApiKey(key)
  }

  const complete = computed(
    () => baseUrlInForce.value !== '' && (apiKeyDraft.value !== '' || hasStoredKey.value || models.lockedKeyProviders.has(provider().key)),
  )
  /**
   * What the model list needs: an address and a key, stored or typed. One object whose `complete` is read when
   * needed, so that a keystroke does not hand the model list a new one to draw again.
   */
  const pending: PendingConnection = {
    get complete() {
      return complete.value
    },
    commit,
  }

  watch(
    () => provider().key,
    (_next, previous) => {
      if (models.getProvider(previous)) commit(previous)
      baseUrlDraft.value = provider().baseUrl
      baseUrlRefused.value = false
      apiKeyDraft.value = ''
      storedKeyDraft = ''
    },
  )
  onBeforeUnmount(() => {
    if (models.getProvider(provider().key)) commit()
  })

  return {
    provider,
    baseUrlDraft,
    baseUrlRefused,
    endpoint,
    editBaseUrl,
    finishBaseUrl,
    storeBaseUrl,
    apiKeyDraft,
    hasStoredKey,
    apiKeyPlaceholder,
    editApiKey,
    finishApiKey,
    clearApiKey,
    pending,
  }
}

export type ProviderConnection = ReturnType<typeof useProviderConnection>
