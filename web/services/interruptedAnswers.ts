import { hasAnswerInProgress } from './answersInProgress'
import { MessageDataService } from './messageDataService'
import { MessageStatus, type Message } from './records'

export const INTERRUPTED_ANSWER_ERROR = '回答已中断：生成过程中页面被关闭或重新加载'

const UNFINISHED: ReadonlySet<string> = new Set([MessageStatus.WAITING, MessageStatus.THINKING, MessageStatus.GENERATING])

/**
 * Stores answers that a closed or crashed page left unfinished as failed, so that they stop showing as pending
 * and can be deleted or asked again. Nothing is touched while this page produces an answer in the conversation.
 * Answers the messages as they now stand; an answer whose update fails is handed out unchanged.
 */
export async function settleInterruptedAnswers(chatId: string, messages: Message[]): Promise<Message[]> {
  if (hasAnswerInProgress(chatId) || !messages.some((message) => UNFINISHED.has(message.status))) return messages
  const service = MessageDataService.getInstance()
  return Promise.all(
    messages.map(async (message) => {
      if (!UNFINISHED.has(message.status)) return message
      const patch = { status: MessageStatus.ERROR, errorMsg: INTERRUPTED_ANSWER_ERROR }
      const stored = await service.updateMessage(message.id, patch)
      return stored.success ? { ...message, ...patch } : message
    }),
  )
}
