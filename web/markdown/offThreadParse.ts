import type { Root, RootContent } from 'mdast'
import ParseWorker from './parseWorker?worker&inline'
import { TreeAssembly, type TreeParcel } from './treeParcels'

/**
 * Parses long texts in a worker, so that one huge block (a paragraph or a code block of megabytes) never holds the
 * page's thread. The worker is built into the page's own script and shared by every view; each view has one
 * `OffThreadParser`. Where no worker can be made, or the worker fails, texts are parsed on the page's thread.
 */

/** The worker's answer to one text: its top-level nodes, FAILED when the parser threw, or LOST with the worker. */
const FAILED = Symbol('failed')
const LOST = Symbol('lost')
type Answer = RootContent[] | typeof FAILED | typeof LOST

let worker: Worker | undefined
let workerFailed = typeof Worker === 'undefined'
let lastId = 0
const answering = new Map<number, (answer: Answer) => void>()
/** The trees whose parcels are arriving, by id. */
const assemblies = new Map<number, TreeAssembly>()

function settle(id: number, reply: Answer): void {
  const answered = answering.get(id)
  answering.delete(id)
  answered?.(reply)
}

function loseWorker(reason: unknown): void {
  console.warn('Markdown 解析线程不可用，改在页面线程解析:', reason)
  workerFailed = true
  worker?.terminate()
  worker = undefined
  const lost = [...answering.values()]
  answering.clear()
  assemblies.clear()
  for (const answer of lost) answer(LOST)
}

function startWorker(): Worker | undefined {
  if (worker || workerFailed) return worker
  try {
    worker = new ParseWorker()
  } catch (error) {
    loseWorker(error)
    return undefined
  }
  worker.onmessage = (event: MessageEvent<{ id: number; parcel?: TreeParcel; last?: boolean }>) => {
    const { id, parcel, last } = event.data
    if (!parcel) return settle(id, FAILED)
    const assembly = assemblies.get(id) ?? new TreeAssembly()
    assembly.add(parcel)
    if (!last) {
      assemblies.set(id, assembly)
      return
    }
    assemblies.delete(id)
    settle(id, assembly.roots)
  }
  // A worker that could not load its script, or threw outside a parse, answers nothing more.
  worker.onerror = (event) => {
    event.preventDefault()
    loseWorker(event.message)
  }
  return worker
}

/** Whether texts can be parsed off the page's thread here. */
export function canParseOffThread(): boolean {
  return startWorker() !== undefined
}

/**
 * One view's parses off the page's thread. `parse` answers a text's tree once the worker has sent it, and undefined
 * until then. At most one text is in the worker at a time; of the texts asked for meanwhile only the newest is sent
 * next, since a streamed text that grew makes the older ones useless. When a tree comes, `onReady` is called with
 * what the view said it was reading when it asked (`reading`): the tree stays until taken or the next one comes,
 * so the view can draw that state even if its text has grown since.
 */
export class OffThreadParser<Reading> {
  private inFlight: { text: string; reading: Reading } | undefined
  private next: { text: string; reading: Reading } | undefined
  private ready: { text: string; answer: RootContent[] | typeof FAILED } | undefined
  private closed = false

  constructor(
    private readonly parseHere: (text: string) => Root,
    private readonly onReady: (reading: Reading) => void,
  ) {}

  parse(text: string, reading: Reading): Root | undefined {
    if (this.ready?.text === text) {
      const { answer } = this.ready
      this.ready = undefined
      // A text the worker failed on is parsed again here, where its error is reported as any other.
      return answer === FAILED ? this.parseHere(text) : { type: 'root', children: answer }
    }
    if (!startWorker()) return this.parseHere(text)
    if (this.inFlight === undefined) this.send({ text, reading })
    else if (this.inFlight.text === text) this.inFlight.reading = reading
    else this.next = { text, reading }
    return undefined
  }

  /** Drops what is asked and answered: the view went away. */
  close(): void {
    this.closed = true
    this.next = undefined
    this.ready = undefined
  }

  private send(request: { text: string; reading: Reading }): void {
    this.inFlight = request
    const id = (lastId += 1)
    answering.set(id, (answer) => {
      this.inFlight = undefined
      if (this.closed) return
      const next = this.next
      this.next = undefined
      if (answer !== LOST) {
        this.ready = { text: request.text, answer }
        if (next) this.send(next)
      }
      this.onReady(request.reading)
    })
    worker!.postMessage({ id, text: request.text })
  }
}
