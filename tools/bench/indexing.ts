// The real program indexing a large history, beside the base revision's program (indexingProgram.ts).
// Run: npm run bench:indexing; BENCH_BASE_REVISION as there.
import { measureIndexingProgram } from './indexingProgram'

await measureIndexingProgram()
