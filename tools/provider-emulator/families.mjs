// The wire formats of the provider families: where each one listens, what it demands of a
// request, and how it frames answers, streams, model lists and errors. The server module
// (index.mjs) does the HTTP work and the scripting; this module only knows the protocols.

const DEFAULT_MODELS = {
  openai: ['gpt-4o', 'gpt-4o-mini', 'o1-mini', 'text-embedding-3-small', 'dall-e-3'],
  deepseek: ['deepseek-chat', 'deepseek-reasoner'],
  openrouter: ['openai/gpt-4o', 'anthropic/claude-sonnet-4', 'google/gemini-2.5-pro', 'meta-llama/llama-3-70b-instruct'],
  anthropic: ['claude-sonnet-4', 'claude-3-5-haiku-latest'],
  google: ['models/gemini-2.5-flash', 'models/gemini-2.5-pro', 'models/text-embedding-004'],
  ollama: ['llama3.2:latest', 'nomic-embed-text:latest', 'qwen2.5:7b'],
}

const now = () => Math.floor(Date.now() / 1000)

/** A comment line that streaming services send to keep a quiet connection open. */
const SSE_KEEP_ALIVE = ': keep-alive\n\n'

/** An event of a server-sent-event stream; `event` is only written when the family names its events. */
function sse(data, event) {
  return `${event ? `event: ${event}\n` : ''}data: ${typeof data === 'string' ? data : JSON.stringify(data)}\n\n`
}

function usageOf(reply, body) {
  const promptTokens = reply.usage?.promptTokens ?? Math.max(1, JSON.stringify(body.messages ?? body.contents ?? '').length >> 2)
  const completionTokens = reply.usage?.completionTokens ?? reply.pieces.length + reply.reasoning.length
  return { promptTokens, completionTokens }
}

function bearerKey(headers) {
  const match = /^Bearer (.+)$/.exec(headers.authorization ?? '')
  return match ? match[1] : undefined
}

// ---------------------------------------------------------------------------------------------
// OpenAI chat completions, shared by OpenAI, DeepSeek, OpenRouter and every compatible server.

function openAiCompatible({ name, root, sendsUsage, reasoningField }) {
  return {
    name,
    root,
    route(method, path) {
      if (method === 'POST' && path === `${root}/chat/completions`) return { kind: 'chat' }
      if (method === 'GET' && path === `${root}/models`) return { kind: 'models' }
      return undefined
    },
    authenticate(headers, expectedKey) {
      const key = bearerKey(headers)
      if (!key) {
        return { status: 401, message: "You didn't provide an API key. You need to provide your API key in an Authorization header using Bearer auth (i.e. Authorization: Bearer YOUR_KEY).", code: null }
      }
      if (expectedKey !== undefined && key !== expectedKey) {
        return { status: 401, message: `Incorrect API key provided: ${key}.`, code: 'invalid_api_key' }
      }
      return undefined
    },
    validate(body) {
      if (typeof body.model !== 'string' || body.model === '') return 'you must provide a model parameter'
      if (!Array.isArray(body.messages) || body.messages.length === 0) return "Missing required parameter: 'messages'."
      return undefined
    },
    isStreamed: (body) => body.stream === true,
    errorBody(status, message, code) {
      const type = status === 401 ? 'invalid_request_error' : status === 429 ? 'rate_limit_exceeded' : status >= 500 ? 'server_error' : 'invalid_request_error'
      return { error: { message, type, param: null, code: code ?? null } }
    },
    streamContentType: 'text/event-stream',
    keepAlive: SSE_KEEP_ALIVE,
    streamError: (message) => sse({ error: { message, type: 'server_error', param: null, code: null } }),
    *stream(reply, body) {
      const id = `chatcmpl-${Math.random().toString(36).slice(2)}`
      const chunk = (delta, finishReason = null, extra = {}) =>
        sse({ id, object: 'chat.completion.chunk', created: now(), model: body.model, choices: [{ index: 0, delta, logprobs: null, finish_reason: finishReason }], ...extra })
      yield { frame: chunk({ role: 'assistant', content: '' }) }
      for (const text of reply.reasoning) {
        if (reasoningField) yield { frame: chunk({ [reasoningField]: text }), piece: true }
      }
      for (const text of reply.pieces) yield { frame: chunk({ content: text }), piece: true }
      if (reply.unfinished) return
      const { promptTokens, completionTokens } = usageOf(reply, body)
      const usage = { prompt_tokens: promptTokens, completion_tokens: completionTokens, total_tokens: promptTokens + completionTokens }
      const finishReason = reply.finishReason ?? 'stop'
      if (sendsUsage) {
        yield { frame: chunk({ content: '' }, finishReason, { usage }) }
      } else {
        yield { frame: chunk({}, finishReason) }
        if (body.stream_options?.include_usage) {
          yield { frame: sse({ id, object: 'chat.completion.chunk', created: now(), model: body.model, choices: [], usage }) }
        }
      }
      yield { frame: sse('[DONE]') }
    },
    complete(reply, body) {
      const { promptTokens, completionTokens } = usageOf(reply, body)
      const message = { role: 'assistant', content: reply.pieces.join('') }
      if (reasoningField && reply.reasoning.length > 0) message[reasoningField] = reply.reasoning.join('')
      return {
        id: `chatcmpl-${Math.random().toString(36).slice(2)}`,
        object: 'chat.completion',
        created: now(),
        model: body.model,
        choices: [{ index: 0, message, logprobs: null, finish_reason: reply.finishReason ?? 'stop' }],
        usage: { prompt_tokens: promptTokens, completion_tokens: completionTokens, total_tokens: promptTokens + completionTokens },
      }
    },
    models(ids) {
      return { object: 'list', data: ids.map((id) => ({ id, object: 'model', created: 1_700_000_000, owned_by: name })) }
    },
    defaultModels: DEFAULT_MODELS[name] ?? DEFAULT_MODELS.openai,
  }
}

// ---------------------------------------------------------------------------------------------
// Anthropic messages.

const anthropic = {
  name: 'anthropic',
  root: '/anthropic/v1',
  route(method, path) {
    if (method === 'POST' && path === '/anthropic/v1/messages') return { kind: 'chat' }
    if (method === 'GET' && path === '/anthropic/v1/models') return { kind: 'models' }
    return undefined
  },
  authenticate(headers, expectedKey, origin) {
    const key = headers['x-api-key']
    if (!key) return { status: 401, message: 'x-api-key header is required', code: 'authentication_error' }
    if (expectedKey !== undefined && key !== expectedKey) return { status: 401, message: 'invalid x-api-key', code: 'authentication_error' }
    if (origin && headers['anthropic-dangerous-direct-browser-access'] !== 'true') {
      return {
        status: 401,
        message: 'CORS requests must set \'anthropic-dangerous-direct-browser-access\' header',
        code: 'authentication_error',
      }
    }
    return undefined
  },
  checkHeaders(headers) {
    return headers['anthropic-version'] ? undefined : 'anthropic-version: header is required'
  },
  validate(body) {
    if (typeof body.model !== 'string' || body.model === '') return 'model: Field required'
    if (typeof body.max_tokens !== 'number') return 'max_tokens: Field required'
    if (!Array.isArray(body.messages) || body.messages.length === 0) return 'messages: Field required'
    if (body.messages.some((message) => message.role === 'system')) {
      return 'messages: Unexpected role "system". The Messages API accepts a top-level `system` parameter, not "system" as an input message role.'
    }
    return undefined
  },
  isStreamed: (body) => body.stream === true,
  errorBody(status, message, code) {
    const type = code ?? (status === 401 ? 'authentication_error' : status === 429 ? 'rate_limit_error' : status === 529 ? 'overloaded_error' : status >= 500 ? 'api_error' : 'invalid_request_error')
    return { type: 'error', error: { type, message } }
  },
  streamContentType: 'text/event-stream',
  keepAlive: SSE_KEEP_ALIVE,
  streamError: (message) => sse({ type: 'error', error: { type: 'api_error', message } }, 'error'),
  *stream(reply, body) {
    const { promptTokens, completionTokens } = usageOf(reply, body)
    const event = (type, data) => sse({ type, ...data }, type)
    yield {
      frame: event('message_start', {
        message: { id: `msg_${Math.random().toString(36).slice(2)}`, type: 'message', role: 'assistant', model: body.model, content: [], stop_reason: null, stop_sequence: null, usage: { input_tokens: promptTokens, output_tokens: 1 } },
      }),
    }
    let index = 0
    if (reply.reasoning.length > 0) {
      yield { frame: event('content_block_start', { index, content_block: { type: 'thinking', thinking: '' } }) }
      for (const text of reply.reasoning) yield { frame: event('content_block_delta', { index, delta: { type: 'thinking_delta', thinking: text } }), piece: true }
      yield { frame: event('content_block_stop', { index }) }
      index += 1
    }
    yield { frame: event('content_block_start', { index, content_block: { type: 'text', text: '' } }) }
    yield { frame: event('ping', {}) }
    for (const text of reply.pieces) yield { frame: event('content_block_delta', { index, delta: { type: 'text_delta', text } }), piece: true }
    if (reply.unfinished) return
    yield { frame: event('content_block_stop', { index }) }
    yield { frame: event('message_delta', { delta: { stop_reason: reply.finishReason ?? 'end_turn', stop_sequence: null }, usage: { output_tokens: completionTokens } }) }
    yield { frame: event('message_stop', {}) }
  },
  complete(reply, body) {
    const { promptTokens, completionTokens } = usageOf(reply, body)
    const content = []
    if (reply.reasoning.length > 0) content.push({ type: 'thinking', thinking: reply.reasoning.join(''), signature: 'emulated' })
    content.push({ type: 'text', text: reply.pieces.join('') })
    return {
      id: `msg_${Math.random().toString(36).slice(2)}`,
      type: 'message',
      role: 'assistant',
      model: body.model,
      content,
      stop_reason: reply.finishReason ?? 'end_turn',
      stop_sequence: null,
      usage: { input_tokens: promptTokens, output_tokens: completionTokens },
    }
  },
  models(ids) {
    return {
      data: ids.map((id) => ({ type: 'model', id, display_name: id, created_at: '2025-05-14T00:00:00Z' })),
      has_more: false,
      first_id: ids[0] ?? null,
      last_id: ids.at(-1) ?? null,
    }
  },
  defaultModels: DEFAULT_MODELS.anthropic,
}

// ---------------------------------------------------------------------------------------------
// Google generative language: native content generation, and its OpenAI-compatible model list.

const GOOGLE_STATUS = { 400: 'INVALID_ARGUMENT', 401: 'UNAUTHENTICATED', 403: 'PERMISSION_DENIED', 404: 'NOT_FOUND', 429: 'RESOURCE_EXHAUSTED', 500: 'INTERNAL', 503: 'UNAVAILABLE' }

const google = {
  name: 'google',
  root: '/google/v1beta',
  route(method, path, search) {
    if (method === 'GET' && path === '/google/v1beta/openai/models') return { kind: 'models', bearer: true }
    const match = /^\/google\/v1beta\/models\/([^/:]+):(streamGenerateContent|generateContent)$/.exec(path)
    if (method !== 'POST' || !match) return undefined
    const streamed = match[2] === 'streamGenerateContent'
    // The streamed call answers a JSON array unless the caller asks for server-sent events.
    if (streamed && search.get('alt') !== 'sse') return undefined
    return { kind: 'chat', model: match[1], streamed }
  },
  authenticate(headers, expectedKey, _origin, route, search) {
    const key = route.bearer ? bearerKey(headers) : (headers['x-goog-api-key'] ?? search.get('key') ?? undefined)
    if (!key) return { status: 403, message: "Method doesn't allow unregistered callers (callers without established identity). Please use API Key or other form of API consumer identity to call this API.", code: 'PERMISSION_DENIED' }
    if (expectedKey !== undefined && key !== expectedKey) return { status: 400, message: 'API key not valid. Please pass a valid API key.', code: 'INVALID_ARGUMENT' }
    return undefined
  },
  validate(body) {
    if (!Array.isArray(body.contents) || body.contents.length === 0) return '* GenerateContentRequest.contents: contents is not specified'
    if (body.contents.some((content) => !['user', 'model'].includes(content.role))) return 'Please use a valid role: user, model.'
    return undefined
  },
  isStreamed: (_body, route) => route.streamed,
  errorBody(status, message, code) {
    return { error: { code: status, message, status: code ?? GOOGLE_STATUS[status] ?? 'UNKNOWN' } }
  },
  streamContentType: 'text/event-stream',
  keepAlive: SSE_KEEP_ALIVE,
  streamError: (message) => `data: ${JSON.stringify({ error: { code: 500, message, status: 'INTERNAL' } })}\r\n\r\n`,
  *stream(reply, body, route) {
    const { promptTokens, completionTokens } = usageOf(reply, body)
    const chunk = (parts, extra = {}) =>
      `data: ${JSON.stringify({ candidates: [{ content: { parts, role: 'model' }, index: 0, ...extra }], modelVersion: route.model })}\r\n\r\n`
    for (const text of reply.reasoning) yield { frame: chunk([{ text, thought: true }]), piece: true }
    const pieces = reply.pieces.length > 0 ? reply.pieces : ['']
    for (const [position, text] of pieces.entries()) {
      const last = position === pieces.length - 1 && !reply.unfinished
      const frame = last
        ? `data: ${JSON.stringify({
            candidates: [{ content: { parts: [{ text }], role: 'model' }, finishReason: reply.finishReason ?? 'STOP', index: 0 }],
            usageMetadata: { promptTokenCount: promptTokens, candidatesTokenCount: completionTokens, totalTokenCount: promptTokens + completionTokens },
            modelVersion: route.model,
          })}\r\n\r\n`
        : chunk([{ text }])
      yield { frame, piece: reply.pieces.length > 0 }
    }
  },
  complete(reply, body, route) {
    const { promptTokens, completionTokens } = usageOf(reply, body)
    const parts = reply.reasoning.map((text) => ({ text, thought: true }))
    parts.push({ text: reply.pieces.join('') })
    return {
      candidates: [{ content: { parts, role: 'model' }, finishReason: reply.finishReason ?? 'STOP', index: 0 }],
      usageMetadata: { promptTokenCount: promptTokens, candidatesTokenCount: completionTokens, totalTokenCount: promptTokens + completionTokens },
      modelVersion: route.model,
    }
  },
  models(ids) {
    return { object: 'list', data: ids.map((id) => ({ id, object: 'model', owned_by: 'google' })) }
  },
  defaultModels: DEFAULT_MODELS.google,
}

// ---------------------------------------------------------------------------------------------
// Ollama: native chat lines, and its OpenAI-compatible model list under /v1.

/** The counts and durations (in nanoseconds) that Ollama adds to its last line. */
function ollamaTimings(promptTokens, completionTokens) {
  return {
    total_duration: 1_200_000_000,
    load_duration: 100_000_000,
    prompt_eval_count: promptTokens,
    prompt_eval_duration: 100_000_000,
    eval_count: completionTokens,
    eval_duration: 1_000_000_000,
  }
}

const ollama = {
  name: 'ollama',
  root: '/ollama/api',
  route(method, path) {
    if (method === 'POST' && path === '/ollama/api/chat') return { kind: 'chat' }
    if (method === 'GET' && path === '/ollama/v1/models') return { kind: 'models' }
    return undefined
  },
  // A local Ollama server asks for no key.
  authenticate: () => undefined,
  validate(body) {
    if (typeof body.model !== 'string' || body.model === '') return 'model is required'
    if (body.messages !== undefined && !Array.isArray(body.messages)) return 'messages must be a list'
    return undefined
  },
  // Ollama streams unless the request says "stream": false.
  isStreamed: (body) => body.stream !== false,
  errorBody(_status, message) {
    return { error: message }
  },
  streamContentType: 'application/x-ndjson',
  streamError: (message) => `${JSON.stringify({ error: message })}\n`,
  *stream(reply, body) {
    const line = (data) => `${JSON.stringify({ model: body.model, created_at: new Date().toISOString(), ...data })}\n`
    for (const text of reply.pieces) yield { frame: line({ message: { role: 'assistant', content: text }, done: false }), piece: true }
    if (reply.unfinished) return
    const { promptTokens, completionTokens } = usageOf(reply, body)
    yield {
      frame: line({ message: { role: 'assistant', content: '' }, done_reason: reply.finishReason ?? 'stop', done: true, ...ollamaTimings(promptTokens, completionTokens) }),
    }
  },
  complete(reply, body) {
    const { promptTokens, completionTokens } = usageOf(reply, body)
    return {
      model: body.model,
      created_at: new Date().toISOString(),
      message: { role: 'assistant', content: reply.pieces.join('') },
      done_reason: reply.finishReason ?? 'stop',
      done: true,
      ...ollamaTimings(promptTokens, completionTokens),
    }
  },
  models(ids) {
    return { object: 'list', data: ids.map((id) => ({ id, object: 'model', created: 1_700_000_000, owned_by: 'library' })) }
  },
  defaultModels: DEFAULT_MODELS.ollama,
}

export const FAMILIES = [
  openAiCompatible({ name: 'openai', root: '/openai/v1', sendsUsage: false }),
  openAiCompatible({ name: 'deepseek', root: '/deepseek/v1', sendsUsage: true, reasoningField: 'reasoning_content' }),
  openAiCompatible({ name: 'openrouter', root: '/openrouter/api/v1', sendsUsage: false }),
  anthropic,
  google,
  ollama,
]
