// The streaming benchmark's part in the real program under Xvfb: answers of growing length stream from the provider
// emulator into the program's own chat page, typed and sent from the draft page as a user would, and the time from
// each read of the answer's streams in the page to the next painted frame is printed.
//
// The program's page carries no timing hooks, so the script given to it wraps the stream reader's `read` to note
// when each read arrives, and marks a frame painted once the task after its animation frame runs.
import { existsSync } from 'node:fs'
import type { ProviderEmulator } from '../provider-emulator/index.mjs'
import { formatStall, START_STALL_WATCH, TAKE_STALL, type HostileAnswer } from './hostileAnswers'
import { startDrivenProgram } from '../test-support/native/drivenProgram'
import { startKeyring } from '../test-support/native/keyring'
import { waitFor } from '../test-support/native/processes'
import { programPath } from '../test-support/native/program'
import type { Session } from '../test-support/native/webdriver'

const PROVIDER_KEY = 'custom_Bench_00000000-0000-4000-8000-000000000004'
const ENTER = '\uE007'

export interface ProgramStreamOptions {
  emulator: ProviderEmulator
  apiKey: string
  model: string
  /** One list of pieces for each answer length, by its label. */
  answers: Array<{ label: string; pieces: string[] }>
  pieceDelayMs: number
  /** Answers whose longest stall of the page's thread is printed, streaming and on opening them again. */
  hostileAnswers: HostileAnswer[]
}

/** Sets up the emulator as the user's provider; the page moves the key into the keyring when it starts again. */
async function configureProvider(session: Session, options: ProgramStreamOptions, baseUrl: string): Promise<void> {
  await session.waitForMountedPage()
  await session.execute(
    `const [key, baseUrl, apiKey, model] = arguments
     const provider = { key, origin: 'custom', displayName: 'Bench', apiKey, baseUrl, showApiKey: true, showBaseUrl: true,
       showDelete: true, isActive: true, selectedModels: [model], providerModels: [] }
     localStorage.setItem('config/providerList', JSON.stringify({ [key]: provider }))
     localStorage.setItem('config/defaultModel', model)
     localStorage.setItem('config/defaultModelProvider', key)
     location.reload()`,
    [PROVIDER_KEY, baseUrl, options.apiKey, options.model],
  )
  await waitFor('the page with its provider', async () =>
    (await session.execute<boolean>(`return !!document.querySelector('.model-trigger') && !JSON.stringify(localStorage).includes(arguments[0])`, [options.apiKey]))
      ? true
      : undefined,
  )
}

/** Runs in the page: notes each read's arrival and the frame that painted it. */
const INSTALL_READ_TIMER = `
  if (!window.__streamReads) {
    window.__streamReads = { latencies: [], done: 0 }
    const record = window.__streamReads
    const read = ReadableStreamDefaultReader.prototype.read
    let waiting = []
    ReadableStreamDefaultReader.prototype.read = function (...args) {
      return read.apply(this, args).then((result) => {
        if (result.done) { record.done += 1; return result }
        waiting.push(performance.now())
        if (waiting.length === 1) {
          requestAnimationFrame(() => {
            const channel = new MessageChannel()
            channel.port1.onmessage = () => {
              const painted = performance.now()
              for (const arrived of waiting) record.latencies.push(painted - arrived)
              waiting = []
            }
            channel.port2.postMessage(null)
          })
        }
        return result
      })
    }
  }
  window.__streamReads.latencies = []
  window.__streamReads.done = 0
`

/** Sends one hostile answer from the draft page and opens its conversation again; answers both stalls. */
async function streamHostileAnswer(session: Session, options: ProgramStreamOptions, answer: HostileAnswer) {
  await session.execute(`location.hash = '#/'`)
  const box = await waitFor('the draft page', () => session.findElement('.home-wide textarea'))
  await session.execute(INSTALL_READ_TIMER)
  await session.execute(START_STALL_WATCH)
  options.emulator.script({ ...answer.reply })
  await session.sendKeys(box, `Tell me about tea.${ENTER}`)
  await waitFor('the end of the answer', async () => ((await session.execute<number>('return window.__streamReads.done')) > 0 ? true : undefined), 900_000)
  // The answer's last pieces and its final state are drawn after the stream's end.
  await session.execute('return new Promise((resolve) => setTimeout(resolve, 1000))')
  const streaming = await session.execute<number>(TAKE_STALL)
  const address = await session.execute<string>('return location.hash')

  await session.execute(`location.hash = '#/'`)
  await waitFor('the draft page', () => session.findElement('.home-wide textarea'))
  await session.execute(START_STALL_WATCH)
  await session.execute('location.hash = arguments[0]', [address])
  await waitFor('the conversation', async () => ((await session.execute<number>(`return document.querySelectorAll('.message-container').length`)) >= 2 ? true : undefined), 900_000)
  await session.execute('return new Promise((resolve) => setTimeout(resolve, 1000))')
  const reopening = await session.execute<number>(TAKE_STALL)
  return { streaming, reopening }
}

async function measureHostileAnswers(session: Session, options: ProgramStreamOptions): Promise<void> {
  console.log('')
  console.log("The real program under Xvfb, hostile answers: longest stall of the page's thread")
  console.log(`  ${'answer'.padEnd(40)}${'streaming'.padStart(11)}${'reopening'.padStart(11)}`)
  for (const answer of options.hostileAnswers) {
    try {
      const { streaming, reopening } = await streamHostileAnswer(session, options, answer)
      console.log(`  ${answer.label.padEnd(40)}${formatStall(streaming).padStart(11)}${formatStall(reopening).padStart(11)}`)
    } catch (error) {
      console.log(`  ${answer.label.padEnd(40)}  failed: ${(error as Error).message.split('\n')[0]}`)
    }
  }
}

const percentile = (values: number[], fraction: number) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * fraction))] ?? 0

/** Streams each answer into a new conversation of the real program and prints the figures. */
export async function measureProgramStreaming(options: ProgramStreamOptions): Promise<void> {
  if (!existsSync(programPath)) {
    console.log(`The real program is not built (${programPath}); its streaming figures are left out.`)
    return
  }
  const keyring = await startKeyring()
  const program = await startDrivenProgram(undefined, { DBUS_SESSION_BUS_ADDRESS: keyring.address })
  try {
    const session = await program.driver.newSession()
    try {
      await configureProvider(session, options, options.emulator.baseUrls.openai)
      console.log('')
      console.log("The real program under Xvfb: a read of the answer's streams in the page to the next painted frame (milliseconds)")
      console.log(`  ${'answer'.padEnd(8)}${'reads'.padStart(8)}${'median'.padStart(9)}${'p90'.padStart(8)}${'first 10%'.padStart(11)}${'last 10%'.padStart(10)}`)
      for (const { label, pieces } of options.answers) {
        await session.execute(`location.hash = '#/'`)
        const box = await waitFor('the draft page', () => session.findElement('.home-wide textarea'))
        await session.execute(INSTALL_READ_TIMER)
        options.emulator.script({ pieces, delayMs: options.pieceDelayMs })
        await session.sendKeys(box, `Tell me about tea.${ENTER}`)
        await waitFor('the end of the answer', async () => ((await session.execute<number>('return window.__streamReads.done')) > 0 ? true : undefined), 600_000)
        const latencies = await session.execute<number[]>('return window.__streamReads.latencies')
        const tenth = Math.max(1, Math.floor(latencies.length / 10))
        const median = (values: number[]) => percentile(values, 0.5)
        console.log(
          `  ${label.padEnd(8)}${String(latencies.length).padStart(8)}${median(latencies).toFixed(2).padStart(9)}${percentile(latencies, 0.9).toFixed(2).padStart(8)}` +
            `${median(latencies.slice(0, tenth)).toFixed(2).padStart(11)}${median(latencies.slice(-tenth)).toFixed(2).padStart(10)}`,
        )
      }
      await measureHostileAnswers(session, options)
    } finally {
      await session.end()
    }
  } finally {
    await program.stop()
    await keyring.stop()
  }
}
