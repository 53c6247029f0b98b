import { useModelStore } from '@/stores/model'

/** What the user is told when a send finds no model to ask, with where to set one up. */
export const NO_USABLE_PROVIDER_ERROR = '尚未选择可用的模型，请先在“设置 → API 设置”中配置提供商并选择模型，再发送消息'

/**
 * Whether a send has a model to ask: the default model is chosen and its provider is configured. Checked
 * before anything is stored, so that a send that cannot be answered leaves no empty conversation behind and
 * the question stays in the input box.
 */
export function useProviderReadiness() {
  const models = useModelStore()

  function hasUsableProvider(): boolean {
    return models.model !== '' && models.getProvider(models.provider) !== undefined
  }

  return { hasUsableProvider }
}
