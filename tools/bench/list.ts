// The conversation list of the built page with long histories, beside the base revision's page (conversationList.ts),
// then in the real program beside the program built at the base revision (listProgram.ts), with the first history.
// Run: npm run bench:list; BENCH_LIST_SIZES and BENCH_BASE_REVISION as there; BENCH_LIST_PARTS ("page,program")
// picks the parts.
import { buildBaseProgram } from './baseRevision'
import { measureConversationList, SIZES } from './conversationList'
import { measureProgramList } from './listProgram'

const parts = (process.env.BENCH_LIST_PARTS ?? 'page,program').split(',')

if (parts.includes('page')) await measureConversationList()
if (parts.includes('program')) {
  const base = await buildBaseProgram()
  try {
    await measureProgramList(SIZES[0], { label: base.revision, program: base.program })
  } finally {
    await base.remove()
  }
}
