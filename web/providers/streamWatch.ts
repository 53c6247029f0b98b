// The watch over one streamed request: a provider that goes quiet for too long is given up on, so that its
// conversation does not wait for an answer that will never come. Every byte that arrives counts as a sign of
// life, keep-alive comments included.
import { pacedBody } from './pacedBody'

/** How long a streamed request may stay silent, from its start or its last byte, before it is ended. */
export const STREAM_IDLE_TIMEOUT_MS = 120_000

/** The reason a watched request was ended: it stayed silent for the whole limit. */
class StreamStalledError extends Error {
  constructor(readonly idleMs: number) {
    super(`The provider sent nothing for ${idleMs} ms`)
    this.name = 'StreamStalledError'
  }
}

export class StreamWatch {
  private readonly controller = new AbortController()
  private timer: ReturnType<typeof setTimeout> | undefined
  private stopped = false
  /** The provider answered with success and a body: a failure from now on breaks an answer under way. */
  answerBegan = false

  constructor(readonly idleMs: number) {
    this.touch()
  }

  /** Aborted when the request stalled; hand it to the client's request. */
  get signal(): AbortSignal {
    return this.controller.signal
  }

  get stalled(): boolean {
    return this.controller.signal.aborted
  }

  /** Something arrived: the silence starts over. */
  touch(): void {
    if (this.stopped) return
    clearTimeout(this.timer)
    this.timer = setTimeout(() => this.controller.abort(new StreamStalledError(this.idleMs)), this.idleMs)
  }

  /** The request is over, however it ended. */
  stop(): void {
    this.stopped = true
    clearTimeout(this.timer)
  }
}

/**
 * A fetch for the model clients. While a streamed request is watched, its response body is paced (see
 * pacedBody.ts) and every byte is told to the watch; other requests (model lists, single answers) pass as they
 * are. A client is made for one request, so it has at most one watch at a time.
 */
export function watchedFetch(currentWatch: () => StreamWatch | undefined): typeof fetch {
  return async (input, init) => {
    const response = await fetch(input, init)
    const watch = currentWatch()
    if (!watch || !response.body) return response
    watch.touch()
    if (response.ok) watch.answerBegan = true
    const body = pacedBody(response.body, () => watch.touch())
    return new Response(body, { status: response.status, statusText: response.statusText, headers: response.headers })
  }
}
