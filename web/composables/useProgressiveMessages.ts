import { nextTick, onScopeDispose, ref, watch, type Ref } from 'vue'
import { contentToText } from '@/providers/content'
import type { Message } from '@/services/records'

/**
 * Characters of message text drawn at once when a conversation opens: more than any window shows (about 120 lines
 * of answer text), and no more, since the reader waits for all of it.
 */
const FIRST_DRAW_CHARACTERS = 12_000
/** Each message costs this much beyond its text (its frame, actions and pills). */
const CHARACTERS_PER_MESSAGE = 400
/** Earlier messages are then drawn in batches that should each take about this long, one batch per frame. */
const BATCH_BUDGET_MS = 10
const FIRST_BATCH_CHARACTERS = 12_000

function drawingWeight(message: Message): number {
  return contentToText(message.content).length + CHARACTERS_PER_MESSAGE
}

/** The index from which the messages before `end` weigh at least `characters`. */
function startBefore(messages: readonly Message[], end: number, characters: number): number {
  let start = end
  let weight = 0
  while (start > 0 && weight < characters) {
    start -= 1
    weight += drawingWeight(messages[start])
  }
  return start
}

export interface ProgressiveMessagesOptions {
  messages: Ref<readonly Message[]>
  /** The scrolling list; earlier messages are added above the reader without moving what the reader sees. */
  listElement: Ref<HTMLElement | undefined | null>
}

/**
 * Where the drawn messages start. A long conversation opens with its last messages only, so that they show at once; the
 * earlier ones are then added above, a batch per frame, until every message is drawn (and can be found with the
 * page's search). Each batch keeps the reader's distance from the bottom, so the view stays where it was.
 */
export function useProgressiveMessages(options: ProgressiveMessagesOptions) {
  const drawFrom = ref(0)
  let batchCharacters = FIRST_BATCH_CHARACTERS
  let run = 0

  function scheduleBatch(current: number): void {
    requestAnimationFrame(() => setTimeout(() => void drawBatch(current), 0))
  }

  async function drawBatch(current: number): Promise<void> {
    if (current !== run || drawFrom.value === 0) return
    const element = options.listElement.value
    const fromBottom = element ? element.scrollHeight - element.scrollTop : 0
    const started = performance.now()
    drawFrom.value = startBefore(options.messages.value, Math.min(drawFrom.value, options.messages.value.length), batchCharacters)
    await nextTick()
    if (current !== run) return
    if (element) element.scrollTop = element.scrollHeight - fromBottom
    // Size the next batch from what this one cost, the layout just forced included.
    const spent = Math.max(1, performance.now() - started)
    batchCharacters = Math.min(200_000, Math.max(2_000, Math.round((batchCharacters * BATCH_BUDGET_MS) / spent)))
    scheduleBatch(current)
  }

  // A conversation that opens, or whose list is loaded or replaced, starts again from its last messages; a list
  // that only grows at its end keeps what it drew.
  watch(
    () => options.messages.value[0],
    () => {
      run += 1
      const messages = options.messages.value
      drawFrom.value = startBefore(messages, messages.length, FIRST_DRAW_CHARACTERS)
      if (drawFrom.value > 0) scheduleBatch(run)
    },
    { immediate: true },
  )

  onScopeDispose(() => {
    run += 1
  })

  return { drawFrom }
}
