// @vitest-environment node
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { startProviderEmulator, type ProviderEmulator } from './index.mjs'

let emulator: ProviderEmulator
beforeAll(async () => {
  emulator = await startProviderEmulator({ apiKey: 'good-key' })
})
afterAll(() => emulator.close())
afterEach(() => emulator.reset())

const chatBody = { model: 'm', messages: [{ role: 'user', content: 'hi' }], stream: true }

function post(path: string, body: unknown, headers: Record<string, string>) {
  return fetch(emulator.url + path, { method: 'POST', headers: { 'content-type': 'application/json', ...headers }, body: JSON.stringify(body) })
}

describe('provider emulator', () => {
  it('answers a preflight with the headers asked for and the caller origin', async () => {
    const response = await fetch(`${emulator.baseUrls.anthropic}/messages`, {
      method: 'OPTIONS',
      headers: {
        origin: 'paldrix://localhost',
        'access-control-request-method': 'POST',
        'access-control-request-headers': 'x-api-key,anthropic-version,content-type',
      },
    })
    expect(response.status).toBe(204)
    expect(response.headers.get('access-control-allow-origin')).toBe('paldrix://localhost')
    expect(response.headers.get('access-control-allow-headers')).toBe('x-api-key,anthropic-version,content-type')
    expect(response.headers.get('access-control-allow-methods')).toContain('POST')
  })

  it.each<{ name: string; path: string; headers: Record<string, string>; body: unknown; status: number }>([
    { name: 'missing bearer key', path: '/openai/v1/chat/completions', headers: {}, body: chatBody, status: 401 },
    { name: 'wrong bearer key', path: '/openai/v1/chat/completions', headers: { authorization: 'Bearer bad' }, body: chatBody, status: 401 },
    { name: 'missing messages', path: '/deepseek/v1/chat/completions', headers: { authorization: 'Bearer good-key' }, body: { model: 'm' }, status: 400 },
    { name: 'anthropic without version', path: '/anthropic/v1/messages', headers: { 'x-api-key': 'good-key' }, body: { ...chatBody, max_tokens: 5 }, status: 400 },
    { name: 'anthropic without max_tokens', path: '/anthropic/v1/messages', headers: { 'x-api-key': 'good-key', 'anthropic-version': '2023-06-01' }, body: chatBody, status: 400 },
    {
      name: 'anthropic from a page without the browser header',
      path: '/anthropic/v1/messages',
      headers: { 'x-api-key': 'good-key', 'anthropic-version': '2023-06-01', origin: 'paldrix://localhost' },
      body: { ...chatBody, max_tokens: 5 },
      status: 401,
    },
    { name: 'google streamed without alt=sse', path: '/google/v1beta/models/gemini-2.5-pro:streamGenerateContent', headers: { 'x-goog-api-key': 'good-key' }, body: { contents: [] }, status: 404 },
    { name: 'google without contents', path: '/google/v1beta/models/gemini-2.5-pro:streamGenerateContent?alt=sse', headers: { 'x-goog-api-key': 'good-key' }, body: { contents: [] }, status: 400 },
    { name: 'unknown path', path: '/openai/chat/completions', headers: { authorization: 'Bearer good-key' }, body: chatBody, status: 404 },
  ])('refuses a request with $name', async ({ path, headers, body, status }) => {
    const response = await post(path, body, headers)
    expect(response.status).toBe(status)
    expect(await response.json()).toBeTypeOf('object')
  })

  it('frames an Anthropic stream as named events with usage and stop reason', async () => {
    emulator.script({ family: 'anthropic', pieces: ['Hi', '!'], finishReason: 'max_tokens', usage: { promptTokens: 7, completionTokens: 2 } })
    const response = await post('/anthropic/v1/messages', { ...chatBody, max_tokens: 10 }, { 'x-api-key': 'good-key', 'anthropic-version': '2023-06-01' })
    const events = [...(await response.text()).matchAll(/^event: (\w+)$/gm)].map((match) => match[1])
    expect(events).toEqual(['message_start', 'content_block_start', 'ping', 'content_block_delta', 'content_block_delta', 'content_block_stop', 'message_delta', 'message_stop'])
  })

  it('streams Ollama chat lines ending with done, and records the request', async () => {
    emulator.script({ family: 'ollama', pieces: ['a', 'b'] })
    const response = await post('/ollama/api/chat', { model: 'llama3.2', messages: [{ role: 'user', content: 'x' }] }, {})
    const lines = (await response.text()).trim().split('\n').map((line) => JSON.parse(line))
    expect(lines.map((line) => [line.message.content, line.done])).toEqual([['a', false], ['b', false], ['', true]])
    expect(emulator.requests).toMatchObject([{ method: 'POST', path: '/ollama/api/chat', family: 'ollama', kind: 'chat', body: { model: 'llama3.2' } }])
  })

  it('cuts the connection after the scripted number of pieces', async () => {
    emulator.script({ family: 'openai', pieces: ['one', 'two', 'three'], drop: { afterPieces: 1 } })
    const response = await post('/openai/v1/chat/completions', chatBody, { authorization: 'Bearer good-key' })
    await expect(response.text()).rejects.toThrow()
  })

  it.each([
    ['openai', '/openai/v1/chat/completions', { authorization: 'Bearer good-key' }, chatBody, /^data: \{"error":\{"message":"bad good-key"/m],
    ['anthropic', '/anthropic/v1/messages', { 'x-api-key': 'good-key', 'anthropic-version': '2023-06-01' }, { ...chatBody, max_tokens: 5 }, /^event: error\ndata: \{"type":"error","error":\{"type":"api_error","message":"bad good-key"/m],
    ['google', '/google/v1beta/models/g:streamGenerateContent?alt=sse', { 'x-goog-api-key': 'good-key' }, { contents: [{ role: 'user', parts: [{ text: 'x' }] }] }, /^data: \{"error":\{"code":500,"message":"bad good-key"/m],
    ['ollama', '/ollama/api/chat', {}, { model: 'm', messages: [] }, /^\{"error":"bad "\}$/m],
  ] as const)('ends a %s stream with an error event after the scripted pieces, quoting the key sent', async (family, path, headers, body, expected) => {
    emulator.script({ family, pieces: ['one', 'two', 'three'], streamError: { afterPieces: 1, message: 'bad {apiKey}' } })
    const text = await (await post(path, body, headers)).text()
    expect(text).toMatch(expected)
    expect(text).toContain('one')
    expect(text).not.toContain('two')
  })

  it('quotes the key sent in a scripted error status', async () => {
    emulator.script({ family: 'openai', status: 401, message: 'Incorrect API key provided: {apiKey}.' })
    const response = await post('/openai/v1/chat/completions', chatBody, { authorization: 'Bearer good-key' })
    expect(await response.json()).toMatchObject({ error: { message: 'Incorrect API key provided: good-key.' } })
  })

  it('answers scripted statuses for as many requests as asked, then the default', async () => {
    emulator.script({ family: 'openai', kind: 'models', status: 503, times: 2 })
    const statuses = []
    for (let attempt = 0; attempt < 3; attempt++) {
      statuses.push((await fetch(`${emulator.baseUrls.openai}/models`, { headers: { authorization: 'Bearer good-key' } })).status)
    }
    expect(statuses).toEqual([503, 503, 200])
  })
})
