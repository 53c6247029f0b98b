import { ChatDataService } from './chatDataService'

/** More conversations than a sidebar shows at once in a tall window. */
export const FIRST_SCREEN_ROWS = 50

type FirstScreenRead = ReturnType<ChatDataService['loadRecentChats']>

let early: FirstScreenRead | undefined

/**
 * Starts reading the conversation list's first screen before the app is mounted, so that the database opens and
 * answers while the page's views are set up. Answers the read, for start-up work that should wait for it.
 */
export function readFirstScreenEarly(): FirstScreenRead {
  early = ChatDataService.getInstance().loadRecentChats(FIRST_SCREEN_ROWS)
  return early
}

/** The list's first screen: the read started at start-up, taken once, or else a read of its own. */
export function readFirstScreen(): FirstScreenRead {
  const read = early ?? ChatDataService.getInstance().loadRecentChats(FIRST_SCREEN_ROWS)
  early = undefined
  return read
}
