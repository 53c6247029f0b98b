import { hasAnswerInProgress } from './answersInProgress'
import { idNote } from './idNote'
import { MessageDataService } from './messageDataService'
import { MessageStatus, type Message } from './records'

export const INTERRUPTED_ANSWER_ERROR = '回答已中断：生成过程中页面被关闭或重新加载'
/** The cause of an unfinished answer whose final state could not be stored. */
export const UNSAVED_ANSWER_ERROR = '回答未能保存：生成过程中本地存储出错（例如磁盘已满），只保留了出错前存下的内容'

/**
 * Answers whose final state storage refused, kept apart from the database (which refused it) so that a later
 * start names the right cause.
 */
const UNSAVED_ANSWERS_KEY = 'chat/unsavedAnswers'
const unsavedAnswers = idNote(UNSAVED_ANSWERS_KEY, '[InterruptedAnswers] 记录未保存的回答失败:')

const UNFINISHED: ReadonlySet<string> = new Set([MessageStatus.WAITING, MessageStatus.THINKING, MessageStatus.GENERATING])

/** Notes an answer whose final state storage refused; it stays unfinished in storage until a later load. */
export function rememberUnsavedAnswer(id: string): void {
  unsavedAnswers.add(id)
}

/** The answer's final state is stored after all: its note is no longer needed. */
export function forgetUnsavedAnswer(id: string): void {
  unsavedAnswers.remove(id)
}

/**
 * Stores answers that a closed or crashed page left unfinished as failed, so that they stop showing as pending
 * and can be deleted or asked again; the text they had stored while they streamed stays. Nothing is touched
 * while this page produces an answer in the conversation. Answers the messages as they now stand; an answer
 * whose update fails is handed out unchanged.
 */
export async function settleInterruptedAnswers(chatId: string, messages: Message[]): Promise<Message[]> {
  if (hasAnswerInProgress(chatId) || !messages.some((message) => UNFINISHED.has(message.status))) return messages
  const service = MessageDataService.getInstance()
  const unsaved = unsavedAnswers.read()
  const settled = new Set<string>()
  const result = await Promise.all(
    messages.map(async (message) => {
      if (!UNFINISHED.has(message.status)) return message
      const errorMsg = unsaved.includes(message.id) ? UNSAVED_ANSWER_ERROR : INTERRUPTED_ANSWER_ERROR
      const patch = { status: MessageStatus.ERROR, errorMsg }
      const stored = await service.updateMessage(message.id, patch)
      if (!stored.success) return message
      settled.add(message.id)
      return { ...message, ...patch }
    }),
  )
  if (unsaved.some((id) => settled.has(id))) unsavedAnswers.write(unsaved.filter((id) => !settled.has(id)))
  return result
}
