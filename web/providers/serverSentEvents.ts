// Reads server-sent events from a response body in time linear in its size. A line that arrives over many network
// reads is kept as its parts and joined once, when it ends; every character is looked at once. (Reading by
// joining the unread rest of the buffer to each new read, and slicing it again after every line, costs the square
// of the events that one read holds.)

export interface ServerSentEvent {
  /** The event's name, when the stream named it. */
  event?: string
  /** The event's data lines, joined with line breaks. */
  data: string
}

const LINE_BREAK = /\r\n|\r|\n/g

/** Splits decoded text into events; feed it the text in arrival order, then call `end`. */
export class ServerSentEventParser {
  /** The parts of a line that has not ended yet. */
  private lineParts: string[] = []
  /** The last text ended in a carriage return, so a line feed that starts the next text belongs to it. */
  private afterCarriageReturn = false
  private eventName: string | undefined
  private dataLines: string[] = []

  /** The events that the text completes. */
  push(text: string): ServerSentEvent[] {
    const events: ServerSentEvent[] = []
    let start = 0
    if (this.afterCarriageReturn && text.startsWith('\n')) start = 1
    this.afterCarriageReturn = false
    LINE_BREAK.lastIndex = start
    for (let match = LINE_BREAK.exec(text); match; match = LINE_BREAK.exec(text)) {
      // A carriage return at the very end may be the first half of a pair split between two reads.
      if (match[0] === '\r' && match.index === text.length - 1) this.afterCarriageReturn = true
      this.takeLine(this.finishLine(text.slice(start, match.index)), events)
      start = LINE_BREAK.lastIndex
    }
    if (start < text.length) this.lineParts.push(text.slice(start))
    return events
  }

  /** The event that an unterminated last line and a missing blank line leave open, if any. */
  end(): ServerSentEvent[] {
    const events: ServerSentEvent[] = []
    if (this.lineParts.length > 0) this.takeLine(this.finishLine(''), events)
    this.dispatch(events)
    return events
  }

  private finishLine(lastPart: string): string {
    if (this.lineParts.length === 0) return lastPart
    this.lineParts.push(lastPart)
    const line = this.lineParts.join('')
    this.lineParts = []
    return line
  }

  private takeLine(line: string, events: ServerSentEvent[]): void {
    if (line === '') return this.dispatch(events)
    if (line.startsWith(':')) return // a comment, such as a keep-alive
    const colon = line.indexOf(':')
    const field = colon < 0 ? line : line.slice(0, colon)
    let value = colon < 0 ? '' : line.slice(colon + 1)
    if (value.startsWith(' ')) value = value.slice(1)
    if (field === 'data') this.dataLines.push(value)
    else if (field === 'event') this.eventName = value
  }

  private dispatch(events: ServerSentEvent[]): void {
    if (this.dataLines.length > 0) {
      const event: ServerSentEvent = { data: this.dataLines.length === 1 ? this.dataLines[0] : this.dataLines.join('\n') }
      if (this.eventName !== undefined) event.event = this.eventName
      events.push(event)
    }
    this.dataLines = []
    this.eventName = undefined
  }
}

/** The events of a response body, in order; the body's own failure (a cut connection) is thrown. */
export async function* readServerSentEvents(body: ReadableStream<Uint8Array>): AsyncGenerator<ServerSentEvent> {
  const reader = body.getReader()
  const decoder = new TextDecoder()
  const parser = new ServerSentEventParser()
  try {
    for (;;) {
      const { done, value } = await reader.read()
      if (done) break
      yield* parser.push(decoder.decode(value, { stream: true }))
    }
    yield* parser.push(decoder.decode())
    yield* parser.end()
  } finally {
    // A reader that stops early (an error event, a thrown consumer) lets the connection go.
    reader.releaseLock()
    await body.cancel().catch(() => undefined)
  }
}
