import { withoutKeys } from '@/lib/secrets'
import { OpenAIProvider } from './OpenAIProvider'
import { VercelAIProvider } from './VercelAIProvider'
import type { AIMessage, AIRequestOptions, AIResponse, AIServiceConfig, ModelClient } from './types'

const AI_SDK_PROVIDERS = new Set(['deepseek', 'openrouter', 'vercel', 'anthropic', 'gemini', 'google', 'ollama'])

function createProvider(config: AIServiceConfig): ModelClient {
  const key = config.provider.toLowerCase()
  if (AI_SDK_PROVIDERS.has(key)) return new VercelAIProvider(config)
  if (key !== 'openai') console.warn(`[AIProviderService] 未知的AI提供商: ${config.provider}，使用OpenAI协议作为默认实现`)
  const { provider: _provider, ...openAIConfig } = config
  return new OpenAIProvider(openAIConfig)
}

/** One request configuration and the client that serves it; made for one operation. */
export class AIProviderService {
  readonly config: AIServiceConfig
  readonly provider: ModelClient

  constructor(config: AIServiceConfig) {
    if (!config.provider) throw new Error('AIProviderService needs a provider key')
    this.config = config
    this.provider = createProvider(config)
  }

  async sendRequest(messages: AIMessage[], options?: AIRequestOptions): Promise<AIResponse> {
    try {
      return await this.provider.sendRequest(messages, options)
    } catch (error) {
      const shown = withoutKeys(error, this.config.apiKey)
      console.error('[AIProviderService] AI请求失败:', shown)
      return { success: false, error: (shown as Error | undefined)?.message || 'AI请求失败', raw: shown }
    }
  }

  /** The provider's model ids; fails when the listing failed, so that callers keep what they had. */
  listModels(): Promise<string[]> {
    return this.provider.listModels()
  }

  async getModels(): Promise<string[]> {
    try {
      return await this.provider.getModels()
    } catch (error) {
      console.error('[AIProviderService] 获取模型列表失败:', error)
      return []
    }
  }

  getModel(): string {
    return this.provider.getModel()
  }

  getProvider(): string {
    return this.provider.getProvider()
  }
}
