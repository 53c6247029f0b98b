// @vitest-environment node
// Pictures go through the image database, whose records must keep their data: the in-memory database of the
// tests keeps only the runtime's own Blob, which the node environment provides.
import { beforeEach, describe, expect, it } from 'vitest'
import { quietConsole } from '@/tests/quietConsole'
import { ConversationService } from './conversationService'
import { ImageDataService } from './imageDataService'
import { MessageStatus, type ImageRef, type Message } from './records'
import { resetDatabases } from './testDatabases'

const service = ConversationService.getInstance()

beforeEach(async () => {
  quietConsole()
  await resetDatabases()
})

/** A stored picture whose record holds a MIME type that differs from the reference's. */
async function storedImage(): Promise<ImageRef> {
  const imageId = await ImageDataService.getInstance().addImage(new File([new Uint8Array([1, 2, 3])], 'cat.webp', { type: 'image/webp' }))
  return { type: 'image', imageId, alt: 'cat.webp', mimeType: 'image/png' }
}

const question: Message = { id: 'q', content: 'Q', short: 'Q', role: 'user', status: MessageStatus.COMPLETED, timestamp: 1 }

describe('pictures in a request', () => {
  it('are data URLs under the MIME type of the stored record for a model that sees pictures, or is not listed', async () => {
    const image = await storedImage()
    for (const model of ['gpt-4o', 'gemini-2.5-pro']) {
      expect(await service.convertMessageContent(['Look', image], model)).toEqual([
        { type: 'text', text: 'Look' },
        { type: 'image_url', image_url: { url: 'data:image/webp;base64,AQID' } },
      ])
      expect(await service.convertMessageContent(image, model)).toEqual([{ type: 'image_url', image_url: { url: 'data:image/webp;base64,AQID' } }])
    }
  })

  it('are placeholder texts for a model listed without picture support', async () => {
    const image = await storedImage()
    expect(await service.convertMessageContent(['Look', image], 'deepseek-chat')).toEqual([
      { type: 'text', text: 'Look' },
      { type: 'text', text: '[图片]' },
    ])
    expect(await service.convertMessageContent(image, 'deepseek-chat')).toBe('[图片]')
  })

  it('are left out when their record is gone, and so is a message made only of such a picture', async () => {
    const gone: ImageRef = { type: 'image', imageId: 99, alt: 'gone.png', mimeType: 'image/png' }
    expect(await service.convertMessageContent(['Still here', gone], 'gpt-4o')).toEqual([{ type: 'text', text: 'Still here' }])
    const built = await service.buildAIMessages([question, { ...question, id: 'x', content: gone }], 'gpt-4o', undefined, 0)
    expect(built.map((entry) => entry.content)).toEqual(['Q'])
  })

  it('are sent even when they are large', async () => {
    const bytes = new Uint8Array(300_000).map((_, index) => index % 251)
    const imageId = await ImageDataService.getInstance().addImage(new File([bytes], 'big.png', { type: 'image/png' }))
    const [part] = (await service.convertMessageContent({ type: 'image', imageId, alt: 'big.png', mimeType: 'image/png' }, 'gpt-4o')) as Array<{ image_url: { url: string } }>
    expect(part.image_url.url).toBe(`data:image/png;base64,${Buffer.from(bytes).toString('base64')}`)
  })
})

