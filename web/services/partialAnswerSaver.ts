import type { MessagePatch } from './messageDataService'
import type { ServiceResult } from './records'

/** The longest time that a streaming answer's stored text trails what has arrived. */
export const PARTIAL_SAVE_INTERVAL_MS = 2000

/** The texts of a streaming answer so far. */
export interface ArrivedTexts {
  content: string
  thinkContent: string
}

/**
 * Keeps what a streaming answer has brought in storage while it streams, so that a closed page, a crashed web
 * process or a killed program loses at most the last moments of it. Pieces are only noted as they come; one
 * write at a time stores the latest texts, at most `intervalMs` after the first piece that it has not stored.
 * The stored status stays as it is: the answer is unfinished until its final state is stored.
 */
export class PartialAnswerSaver {
  private latest: ArrivedTexts | undefined
  private unsaved = false
  private timer: ReturnType<typeof setTimeout> | undefined
  private writing: Promise<void> | undefined
  private stopped = false

  constructor(
    private readonly write: (patch: MessagePatch) => Promise<ServiceResult>,
    private readonly intervalMs = PARTIAL_SAVE_INTERVAL_MS,
  ) {}

  /** The latest texts that arrived, stored or not. */
  get arrived(): ArrivedTexts | undefined {
    return this.latest
  }

  note(texts: ArrivedTexts): void {
    this.latest = texts
    this.unsaved = true
    this.schedule()
  }

  /** Stops saving; waits for a write under way, so that nothing stale lands after the final state. */
  async stop(): Promise<void> {
    this.stopped = true
    clearTimeout(this.timer)
    this.timer = undefined
    await this.writing
  }

  private schedule(): void {
    if (this.stopped || this.timer !== undefined || this.writing !== undefined || !this.unsaved) return
    this.timer = setTimeout(() => {
      this.timer = undefined
      this.writing = this.saveLatest().finally(() => {
        this.writing = undefined
        this.schedule()
      })
    }, this.intervalMs)
  }

  private async saveLatest(): Promise<void> {
    const texts = this.latest
    if (!texts) return
    this.unsaved = false
    const patch: MessagePatch = { content: texts.content }
    if (texts.thinkContent) patch.thinkContent = texts.thinkContent
    // A failed write is tried again with the next piece: space may have been freed. The final state decides.
    await this.write(patch)
  }
}
