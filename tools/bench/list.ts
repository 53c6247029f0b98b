// The conversation list of the built page with long histories, beside the base revision's page (conversationList.ts).
// Run: npm run bench:list; BENCH_LIST_SIZES and BENCH_BASE_REVISION as there.
import { measureConversationList } from './conversationList'

await measureConversationList()
