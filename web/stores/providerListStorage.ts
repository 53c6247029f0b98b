import type { Serializer } from '@vueuse/core'
import type { ProviderConfig } from '@/providers/presets'

export type ProviderMap = Map<string, ProviderConfig>

/**
 * The persisted form of the provider records: one JSON object whose members are the records in
 * map order, every field but the API key.
 *
 * Older data may still carry a key in clear. Such a key is collected into `clearKeys` when read,
 * and written back unchanged until the protected store has confirmed that it holds it, so that
 * a failing protected store never loses a key. No other key is ever written here.
 */
export function createProviderListSerializer(clearKeys: Map<string, string>): Serializer<ProviderMap> {
  return {
    read(text: string): ProviderMap {
      const map: ProviderMap = new Map()
      let parsed: unknown
      try {
        parsed = JSON.parse(text)
      } catch {
        return map
      }
      if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return map
      for (const [key, record] of Object.entries(parsed as Record<string, ProviderConfig>)) {
        if (typeof record !== 'object' || record === null) continue
        if (typeof record.apiKey === 'string' && record.apiKey !== '') clearKeys.set(key, record.apiKey)
        map.set(key, record)
      }
      return map
    },
    write(map: ProviderMap): string {
      const members = [...map].map(([key, { apiKey: _apiKey, ...stored }]) => {
        const clearKey = clearKeys.get(key)
        const value = clearKey === undefined ? stored : { ...stored, apiKey: clearKey }
        return `${JSON.stringify(key)}:${JSON.stringify(value)}`
      })
      return `{${members.join(',')}}`
    },
  }
}
