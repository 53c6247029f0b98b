// The real program under Xvfb, started over the page benchmark's history (10,000 conversations, 200,000 messages)
// as a release before the search index stored it: how long it takes to index the messages from its start, the
// longest stall of its page's thread meanwhile, and how far its web process's memory grew, beside the program as
// it was at the base revision (BENCH_BASE_REVISION), in one run. Called from the data benchmark (npm run bench:data);
// alone: npm run bench:indexing.
import { existsSync } from 'node:fs'
import { loadavg } from 'node:os'
import { createEarlierMessageStore, hasConversationStore, searchIndexCompleteAt, writeBatch } from '../test-support/earlierRelease'
import { startDrivenProgram } from '../test-support/native/drivenProgram'
import { startKeyring } from '../test-support/native/keyring'
import { goTo, runInPage } from '../test-support/native/pageRun'
import { waitFor, webProcessesOf } from '../test-support/native/processes'
import { programPath } from '../test-support/native/program'
import { buildBaseProgram } from './baseRevision'
import { historyBatches } from './chatView'
import { formatStall, START_STALL_WATCH, TAKE_STALL } from './hostileAnswers'
import { pssMiB, watchMemory } from './processMemory'
import { printSideBySide, type Figures } from './sideBySide'

const INDEXING_LIMIT_MS = 1_800_000

/** One build of the program: the history stored from a document where the page does not run, then the page started over it. */
async function measureProgram(program: string): Promise<Figures> {
  const keyring = await startKeyring()
  const driven = await startDrivenProgram(undefined, { DBUS_SESSION_BUS_ADDRESS: keyring.address })
  const session = await driven.driver.newSession([], program)
  try {
    await session.waitForMountedPage()
    await waitFor('the conversation store', async () => ((await runInPage(session, hasConversationStore)) ? true : undefined))
    await goTo(session, '/logo.svg')
    await runInPage(session, createEarlierMessageStore)
    for (const batch of historyBatches()) await runInPage(session, writeBatch, batch)
    const idle = await pssMiB(await webProcessesOf(driven.driver.pid))
    const memory = watchMemory(driven.driver.pid)
    const started = Date.now()
    await goTo(session, '/')
    await session.waitForMountedPage()
    await session.execute(START_STALL_WATCH)
    // Asked once a second, so that the asking adds little to what the page does.
    while ((await runInPage(session, searchIndexCompleteAt)) === null) {
      if (Date.now() - started > INDEXING_LIMIT_MS) throw new Error('the program did not index the messages in time')
      await new Promise((resolve) => setTimeout(resolve, 1000))
    }
    const indexing = (Date.now() - started) / 1000
    const stall = await session.execute<number>(`return (() => { ${TAKE_STALL} })()`)
    const highest = await memory.stop()
    return {
      'indexing done, from the page loaded (s)': indexing,
      "  longest stall of the page's thread meanwhile": formatStall(stall),
      '  web process memory before (PSS, MiB)': idle,
      '  most it grew meanwhile (MiB)': highest - idle,
    }
  } finally {
    await session.end().catch(() => undefined)
    await driven.stop()
    await keyring.stop()
  }
}

export async function measureIndexingProgram(): Promise<void> {
  if (!existsSync(programPath)) {
    console.log(`The real program is not built (${programPath}); its indexing figures are left out.`)
    return
  }
  const base = await buildBaseProgram()
  try {
    const before = await measureProgram(base.program)
    const after = await measureProgram(programPath)
    console.log(`The real program under Xvfb, indexing 200,000 stored messages from its start, base ${base.revision}, load average ${loadavg()[0].toFixed(1)}:`)
    printSideBySide(before, after)
  } finally {
    await base.remove()
  }
}

