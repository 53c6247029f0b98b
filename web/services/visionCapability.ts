// Which models take pictures. A model that is known not to gets a placeholder text in place of each picture;
// one that is not listed gets the pictures and may refuse them itself.

export type VisionSupport = 'supported' | 'unsupported' | 'unknown'

export const visionCapabilityTable: ReadonlyMap<string, { supportsVision: boolean }> = new Map(
  (
    [
      ['gpt-4o', true],
      ['gpt-4o-mini', true],
      ['gpt-4-turbo', true],
      ['gpt-4-turbo-2024-04-09', true],
      ['gpt-4-vision-preview', true],
      ['gpt-4', false],
      ['gpt-3.5-turbo', false],
      ['claude-3-5-sonnet-20241022', true],
      ['claude-3-5-sonnet-20240620', true],
      ['claude-3-5-haiku-20241022', true],
      ['claude-3-opus-20240229', true],
      ['claude-3-sonnet-20240229', true],
      ['claude-3-haiku-20240307', true],
      ['gemini-1.5-pro', true],
      ['gemini-1.5-flash', true],
      ['gemini-pro-vision', true],
      ['gemini-pro', false],
      ['deepseek-chat', false],
      ['deepseek-reasoner', false],
      ['deepseek-r1', false],
      ['llava-1.5-7b', true],
      ['llava-1.5-13b', true],
      ['qwen-vl-chat', true],
      ['qwen-vl-plus', true],
      ['qwen-vl-max', true],
    ] as const
  ).map(([model, supportsVision]) => [model, { supportsVision }]),
)

/** Looks the model id up as it stands: an exact, case-sensitive match on the whole id. */
export function getVisionSupport(model: string): VisionSupport {
  const entry = visionCapabilityTable.get(model)
  if (!entry) return 'unknown'
  return entry.supportsVision ? 'supported' : 'unsupported'
}
