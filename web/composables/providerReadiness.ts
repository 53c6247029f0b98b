import { useModelStore } from '@/stores/model'

/** What the user is told when a send finds no model to ask, with where to set one up. */
export const NO_USABLE_PROVIDER_ERROR = '尚未选择可用的模型，请先在“设置 → API 设置”中配置提供商并选择模型，再发送消息'

/**
 * Which model may be asked. Only a model on offer is ever called: one that the user chose for a provider that
 * is switched on, as the header's model picker lists them. A provider that is switched off gets nothing, even
 * while it stays the default provider.
 */
export function useProviderReadiness() {
  const models = useModelStore()

  function isOffered(provider: string, model: string): boolean {
    return models.allModelWithProvider.some((item) => item.provider === provider && item.model === model)
  }

  /** Whether a send has a model to ask: the default pair is on offer. */
  function hasUsableProvider(): boolean {
    return isOffered(models.provider, models.model)
  }

  /**
   * Why a request to the default model cannot go out now, in words for the user; nothing when it can. Checked
   * before anything is stored, so that a send that cannot be answered leaves no empty conversation behind and
   * the question stays in the input box. A key behind a locked keyring is unlocked first (the system asks for
   * the keyring's password), so that no request goes out without the key.
   */
  async function requestRefusal(): Promise<string | undefined> {
    if (!hasUsableProvider()) return NO_USABLE_PROVIDER_ERROR
    return models.unlockKey(models.provider)
  }

  return { isOffered, requestRefusal }
}
