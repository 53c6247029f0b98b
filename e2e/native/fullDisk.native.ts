// The real program on a data folder whose disk fills up while an answer streams: a small file system of its own
// (tmpfs) mounted in the test's own folder, filled and emptied again by the test.
import { mkdir, mkdtemp, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startProviderEmulator, type ProviderEmulator } from '../../tools/provider-emulator/index.mjs'
import { startDrivenProgram, type DrivenProgram } from '../../tools/test-support/native/drivenProgram'
import { startKeyring, type Keyring } from '../../tools/test-support/native/keyring'
import { storeEmulatorProvider } from '../../tools/test-support/native/page'
import { run, waitFor } from '../../tools/test-support/native/processes'
import type { Session } from '../../tools/test-support/native/webdriver'

const API_KEY = 'sk-native-full-disk'
const PROVIDER_KEY = 'custom_Emulator_00000000-0000-4000-8000-000000000004'
const ENTER = '\uE007'
const FULL_DISK = '磁盘空间可能已满'
const PIECES = Array.from({ length: 12 }, (_, index) => `piece ${index} `)
const ANSWER = PIECES.join('').trim()

/** Mounting needs root (or the right to mount); without it the test cannot make a disk of its own to fill. */
async function canMount(): Promise<boolean> {
  const probe = await mkdtemp(join(tmpdir(), 'paldrix-mount-probe-'))
  try {
    await run('mount', ['-t', 'tmpfs', '-o', 'size=1m', 'tmpfs', probe], process.env)
    await run('umount', [probe], process.env)
    return true
  } catch {
    return false
  } finally {
    await rm(probe, { recursive: true, force: true })
  }
}
const mountable = await canMount()

let keyring: Keyring
let emulator: ProviderEmulator
let program: DrivenProgram
let dataFolder = ''

beforeAll(async () => {
  if (!mountable) return
  keyring = await startKeyring()
  emulator = await startProviderEmulator({ apiKey: API_KEY })
  program = await startDrivenProgram(
    async (profile) => {
      dataFolder = join(profile.folder, 'data')
      await mkdir(dataFolder)
      await run('mount', ['-t', 'tmpfs', '-o', 'size=64m,mode=0700', 'tmpfs', dataFolder], process.env)
    },
    { DBUS_SESSION_BUS_ADDRESS: keyring.address },
  )
})

afterAll(async () => {
  // The program goes first: its helper processes keep files open on the small disk.
  await program?.driver.stop()
  if (dataFolder) await run('umount', ['--lazy', dataFolder], process.env)
  await program?.stop()
  await emulator?.close()
  await keyring?.stop()
})

const filler = () => join(dataFolder, 'filler')

async function fillDisk(): Promise<void> {
  // dd stops at the last free byte, failing for want of space, which is the point.
  await run('sh', ['-c', `dd if=/dev/zero of='${filler()}' bs=64k 2>/dev/null; sync; true`], process.env)
}

interface Screen {
  answers: string[]
  toasts: string[]
  box: string
}

function screen(session: Session): Promise<Screen> {
  return session.execute<Screen>(
    `const shown = (selector) => [...document.querySelectorAll(selector)].map((node) => node.innerText.trim())
     return {
       answers: shown('.message-container[data-role="assistant"]'),
       toasts: shown('.n-message'),
       box: document.querySelector('.home-wide textarea, .chat-layout > .edit-area textarea')?.value ?? '',
     }`,
  )
}

async function until(session: Session, what: string, accept: (seen: Screen) => boolean, timeoutMs?: number): Promise<Screen> {
  let last: Screen | undefined
  try {
    return await waitFor(what, async () => {
      last = await screen(session)
      return accept(last) ? last : undefined
    }, timeoutMs)
  } catch (error) {
    throw new Error(`${String(error)}; last seen: ${JSON.stringify(last)}`)
  }
}

async function ask(session: Session, question: string): Promise<void> {
  const box = await waitFor('the input box', () => session.findElement('.home-wide textarea, .chat-layout > .edit-area textarea'))
  await session.sendKeys(box, `${question}${ENTER}`)
}

async function startWithProvider(): Promise<Session> {
  const session = await program.driver.newSession()
  await session.waitForMountedPage()
  await storeEmulatorProvider(session, { key: PROVIDER_KEY, baseUrl: emulator.baseUrls.openai, apiKey: API_KEY })
  await waitFor('the model picker', async () => ((await session.execute<boolean>(`return !!document.querySelector('.model-trigger')`)) ? true : undefined))
  return session
}

describe.skipIf(!mountable)('a full disk in the real program', () => {
  it('names the full disk, refuses a question with a toast, and stores the answer once space is back', async () => {
    let session = await startWithProvider()
    try {
      await ask(session, 'First?')
      await until(session, 'the first answer', (seen) => seen.answers[0]?.includes('Hello from the emulator.'))

      emulator.script({ pieces: PIECES, delayMs: 300 })
      await ask(session, 'Second?')
      await until(session, 'part of the second answer', (seen) => (seen.answers[1] ?? '').includes('piece 2'))
      await fillDisk()
      const failed = await until(session, 'the answer marked as not saved', (seen) => (seen.answers[1] ?? '').includes('回答未能保存'))
      expect(failed.answers[1]).toContain(ANSWER)
      expect(failed.answers[1]).toContain(FULL_DISK)

      await ask(session, 'Third?')
      const refused = await until(session, 'the refused question', (seen) => seen.toasts.some((toast) => toast.includes(FULL_DISK)))
      expect(refused.box).toBe('Third?')
      expect(refused.answers).toHaveLength(2)

      // Space is back: the answer is stored whole, as completed, without a word from the user.
      await rm(filler())
      await until(session, 'the answer stored', (seen) => seen.answers[1] !== undefined && !seen.answers[1].includes('消息发送失败'), 60_000)
    } finally {
      await session.end()
    }

    session = await program.driver.newSession()
    try {
      await session.waitForMountedPage()
      await waitFor('the conversation in the list', () => session.findElement('.chat-item'))
      await session.click(await session.findElement('.chat-item'))
      const reloaded = await until(session, 'the stored answers', (seen) => seen.answers.length === 2)
      expect(reloaded.answers[1]).toContain(ANSWER)
      expect(reloaded.answers[1]).not.toContain('消息发送失败')
    } finally {
      await session.end()
    }
  })
})
