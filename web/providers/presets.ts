import { v4 as uuidv4 } from 'uuid'

/** One model provider as the page knows it. A model is named by its id alone. */
export interface ProviderConfig {
  key: string
  origin: 'preset' | 'custom'
  displayName: string
  /** Held in memory only; persisted in protected per-user storage. */
  apiKey: string
  baseUrl: string
  showApiKey: boolean
  showBaseUrl: boolean
  showDelete: boolean
  isActive: boolean
  selectedModels: string[]
  providerModels: string[]
}

function preset(fields: Pick<ProviderConfig, 'key' | 'displayName' | 'apiKey' | 'baseUrl' | 'showApiKey' | 'showBaseUrl' | 'selectedModels' | 'providerModels'>): ProviderConfig {
  return { origin: 'preset', showDelete: false, isActive: false, ...fields }
}

/** The built-in providers, in the order the page lists them. */
export const presetProviders: readonly ProviderConfig[] = [
  preset({
    key: 'deepseek',
    displayName: 'DeepSeek',
    apiKey: '',
    baseUrl: 'https://api.deepseek.com/v1',
    showApiKey: true,
    showBaseUrl: false,
    selectedModels: ['deepseek-chat'],
    providerModels: ['deepseek-chat'],
  }),
  preset({
    key: 'openai',
    displayName: 'OpenAI',
    apiKey: '',
    baseUrl: 'https://api.openai.com/v1',
    showApiKey: true,
    showBaseUrl: false,
    selectedModels: ['gpt-4o'],
    providerModels: ['gpt-4o'],
  }),
  preset({
    key: 'ollama',
    displayName: 'Ollama',
    // A placeholder: the local server wants no key.
    apiKey: 'ollama',
    baseUrl: 'http://127.0.0.1:11434/api',
    showApiKey: false,
    showBaseUrl: true,
    selectedModels: [],
    providerModels: [],
  }),
  preset({
    key: 'gemini',
    displayName: 'Google Generative',
    apiKey: '',
    // The Google client speaks Google's own content-generation protocol below this base; the
    // model list is read from the OpenAI-compatible path under it (see VercelAIProvider).
    baseUrl: 'https://generativelanguage.googleapis.com/v1beta',
    showApiKey: true,
    showBaseUrl: false,
    selectedModels: ['gemini-2.5-pro'],
    providerModels: ['gemini-2.5-pro', 'gemini-2.5-flash'],
  }),
  preset({
    key: 'anthropic',
    displayName: 'Anthropic',
    apiKey: '',
    baseUrl: 'https://api.anthropic.com/v1',
    showApiKey: true,
    showBaseUrl: false,
    selectedModels: ['claude-sonnet-4'],
    providerModels: ['claude-sonnet-4'],
  }),
  preset({
    key: 'openrouter',
    displayName: 'OpenRouter',
    apiKey: '',
    baseUrl: 'https://openrouter.ai/api/v1',
    showApiKey: true,
    showBaseUrl: false,
    selectedModels: ['openai/gpt-4o'],
    providerModels: ['openai/gpt-4o'],
  }),
]

/** A fresh copy of a record, so that no two records share a list. */
export function copyProviderConfig(config: ProviderConfig): ProviderConfig {
  return { ...config, selectedModels: [...config.selectedModels], providerModels: [...config.providerModels] }
}

export interface NewCustomProvider {
  name: string
  apiKey: string
  baseUrl: string
  models: string[]
}

/** A custom OpenAI-compatible provider; two of the same name get different keys. */
export function createCustomProviderConfig({ name, apiKey, baseUrl, models }: NewCustomProvider): ProviderConfig {
  return {
    key: `custom_${name.replace(/\s+/g, '_')}_${uuidv4()}`,
    origin: 'custom',
    displayName: name,
    apiKey,
    baseUrl,
    showApiKey: true,
    showBaseUrl: true,
    showDelete: true,
    isActive: true,
    selectedModels: [...models],
    providerModels: [],
  }
}
