import type { Root, RootContent } from 'mdast'
import ParseWorker from './parseWorker?worker&inline'

/**
 * Parses long texts in a worker, so that one huge block (a paragraph or a code block of megabytes) never holds the
 * page's thread. The worker is built into the page's own script. `parseOffThread` answers the tree once the worker
 * has sent it, and undefined until then, calling `onReady` when it comes (or when the request was overtaken by a
 * newer one, which the caller then makes again). The worker parses one text at a time; of the requests made
 * meanwhile only the newest waits, since a streamed text that grew makes the older ones useless. Where no worker
 * can be made, texts are parsed on the page's thread.
 */
interface Request {
  text: string
  waiting: (() => void)[]
}

/** Parsed trees not yet taken, the newest last; a view that went away leaves its tree here. */
const KEPT_TREES = 4

let worker: Worker | undefined
let workerFailed = typeof Worker === 'undefined'
let running: Request | undefined
let queued: Request | undefined
const trees = new Map<string, Root | typeof FAILED>()
const FAILED = Symbol('failed')

function startWorker(): Worker | undefined {
  if (worker || workerFailed) return worker
  try {
    worker = new ParseWorker()
  } catch (error) {
    console.warn('无法启动 Markdown 解析线程:', error)
    workerFailed = true
    return undefined
  }
  worker.onmessage = (event: MessageEvent<{ nodes?: RootContent[] }>) => {
    const finished = running!
    running = undefined
    // A text the worker failed on is parsed again on the page's thread, where its error is reported as any other.
    trees.set(finished.text, event.data.nodes ? { type: 'root', children: event.data.nodes } : FAILED)
    if (trees.size > KEPT_TREES) trees.delete(trees.keys().next().value as string)
    if (queued) send(queued)
    queued = undefined
    for (const ready of finished.waiting) ready()
  }
  return worker
}

function send(request: Request): void {
  running = request
  worker!.postMessage({ text: request.text })
}

/** Whether texts can be parsed off the page's thread here. */
export function canParseOffThread(): boolean {
  return startWorker() !== undefined
}

export function parseOffThread(text: string, parse: (text: string) => Root, onReady: () => void): Root | undefined {
  const tree = trees.get(text)
  if (tree) {
    trees.delete(text)
    return tree === FAILED ? parse(text) : tree
  }
  if (!startWorker()) return parse(text)
  for (const request of [running, queued]) {
    if (request?.text === text) {
      request.waiting.push(onReady)
      return undefined
    }
  }
  const request = { text, waiting: [onReady] }
  if (!running) send(request)
  else {
    const overtaken = queued
    queued = request
    if (overtaken) queueMicrotask(() => overtaken.waiting.forEach((ready) => ready()))
  }
  return undefined
}
