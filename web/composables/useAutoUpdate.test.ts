import { createPinia, setActivePinia } from 'pinia'
import { defineComponent, h, nextTick } from 'vue'
import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import type { CallbackChannel } from '@/bridge/channel'
import { TestPageBridge } from '@/bridge/testing'
import type { DownloadEvent, UpdateMetadata } from '@/bridge/updater'

type UpdateModule = typeof import('./useAutoUpdate')

const PACKAGE_RID = 41
const UPDATE_RID = 7

let bridge: TestPageBridge
let logLines: string[]
let updateCycle: UpdateModule
let wrapper: VueWrapper | undefined

function offer(version: string): UpdateMetadata {
  return { rid: UPDATE_RID, currentVersion: '1.0.6', version, date: '2026-01-31', body: 'notes', rawJson: {} }
}

/** Delivers download events to the channel the page passed, as the native side would. */
function sendEvents(args: unknown, events: DownloadEvent[]): void {
  const channel = (args as { onEvent: CallbackChannel<DownloadEvent> }).onEvent
  events.forEach((message, index) => bridge.deliver(channel.id, { index, message }))
  bridge.deliver(channel.id, { index: events.length, end: true })
}

const WHOLE_DOWNLOAD: DownloadEvent[] = [
  { event: 'Started', data: { contentLength: 5 } },
  { event: 'Progress', data: { chunkLength: 2 } },
  { event: 'Progress', data: { chunkLength: 3 } },
  { event: 'Finished' },
]

interface Feed {
  /** What each check answers in turn: an offered version, nothing, or a failure. */
  checks: Array<string | null | Error>
  /** 'refused': the package does not match its signature. */
  download?: 'whole' | 'fails' | 'refused'
  install?: 'works' | 'fails'
}

const SIGNATURE_REFUSAL = {
  code: 'update-signature',
  message: 'The downloaded update was refused: The update package does not match its signature',
}

function answerAs(feed: Feed): void {
  const checks = [...feed.checks]
  bridge.answers.set('plugin:updater|check', () => {
    const answer = checks.shift()
    if (answer instanceof Error) throw answer
    return answer ? offer(answer) : null
  })
  bridge.answers.set('plugin:updater|download', (args) => {
    if (feed.download === 'fails') {
      sendEvents(args, [WHOLE_DOWNLOAD[0]])
      throw 'Could not download the update: connection reset'
    }
    if (feed.download === 'refused') {
      sendEvents(args, WHOLE_DOWNLOAD.slice(0, -1))
      return Promise.reject(SIGNATURE_REFUSAL)
    }
    sendEvents(args, WHOLE_DOWNLOAD)
    return PACKAGE_RID
  })
  bridge.answers.set('plugin:updater|install', () => {
    if (feed.install === 'fails') throw 'Could not install the update: read-only file system'
  })
}

const sentCommands = () => bridge.sent.map((sent) => sent.command.replace(/^plugin:/, ''))
const updateCommands = () => sentCommands().filter((command) => /^(updater|process)\|/.test(command))

interface StoredState {
  available: boolean
  downloaded: boolean
  version: string
  attempt?: string
}

function store(state: StoredState): void {
  localStorage.setItem('update/available', String(state.available))
  localStorage.setItem('update/downloaded', String(state.downloaded))
  localStorage.setItem('update/info', JSON.stringify({ version: state.version, notes: state.version ? 'notes' : '', date: state.version ? '2026-01-31' : '' }))
  if (state.attempt !== undefined) localStorage.setItem('update/installAttempt', state.attempt)
}

function stored(): StoredState {
  const info = JSON.parse(localStorage.getItem('update/info') ?? '{}') as { version: string }
  return {
    available: localStorage.getItem('update/available') === 'true',
    downloaded: localStorage.getItem('update/downloaded') === 'true',
    version: info.version,
    attempt: localStorage.getItem('update/installAttempt') ?? '',
  }
}

const NOTHING: StoredState = { available: false, downloaded: false, version: '' }
const WAITING = (version: string, attempt = ''): StoredState => ({ available: true, downloaded: true, version, attempt })

/** Lets every pending answer and callback of the bridge run. */
async function settle(): Promise<void> {
  for (let turn = 0; turn < 20; turn += 1) await new Promise((resolve) => setTimeout(resolve, 0))
}

/** Mounts a component that runs the cycle, as the root does. */
async function startCycle(): Promise<void> {
  wrapper = mount(defineComponent({ setup: () => (updateCycle.useAutoUpdate(), () => h('div')) }))
  await settle()
}

// The first load of the button and its component library is slow; later loads after a module reset are not.
beforeAll(() => import('@/components/UpgradeButton.vue'), 60_000)

beforeEach(async () => {
  localStorage.clear()
  // Every page load starts with no found update: a fresh module.
  vi.resetModules()
  updateCycle = await import('./useAutoUpdate')
  setActivePinia(createPinia())
  bridge = new TestPageBridge().install()
  window.paldrix = {}
  logLines = []
  const record = (...values: unknown[]) => void logLines.push(values.map(String).join(' '))
  vi.spyOn(console, 'log').mockImplementation(record)
  vi.spyOn(console, 'error').mockImplementation(record)
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  vi.useRealTimers()
  vi.restoreAllMocks()
  delete window.paldrix
  delete window.paldrixBridge
})

describe('the update cycle at start', () => {
  it.each<{ name: string; before: StoredState; feed: Feed; commands: string[]; after: StoredState; lines: string[]; blocked?: string }>([
    {
      name: 'nothing recorded, the feed offers nothing: nothing changes and nothing is written',
      before: NOTHING,
      feed: { checks: [null] },
      commands: ['updater|check'],
      after: { ...NOTHING, attempt: '' },
      lines: [],
    },
    {
      name: 'nothing recorded, the feed offers 9.9.9: it is downloaded and waits',
      before: NOTHING,
      feed: { checks: ['9.9.9'], download: 'whole' },
      commands: ['updater|check', 'updater|download'],
      after: WAITING('9.9.9'),
      lines: [
        'found update 9.9.9 from 2026-01-31 with notes notes',
        'started downloading 5 bytes',
        'downloaded 2 from 5',
        'downloaded 5 from 5',
        'download finished',
        'update downloaded and ready to install',
      ],
    },
    {
      name: 'the download fails: the error is caught and the update stays found but not waiting',
      before: NOTHING,
      feed: { checks: ['9.9.9'], download: 'fails' },
      commands: ['updater|check', 'updater|download'],
      after: { available: true, downloaded: false, version: '9.9.9', attempt: '' },
      lines: [
        'found update 9.9.9 from 2026-01-31 with notes notes',
        'started downloading 5 bytes',
        'Failed to check for or download the update: Could not download the update: connection reset',
      ],
    },
    {
      name: 'the package is refused for its signature: that version is blocked for good',
      before: NOTHING,
      feed: { checks: ['9.9.9'], download: 'refused' },
      commands: ['updater|check', 'updater|download'],
      after: { available: true, downloaded: false, version: '9.9.9', attempt: '' },
      lines: ['Failed to check for or download the update: BridgeError: ' + SIGNATURE_REFUSAL.message],
      blocked: '9.9.9',
    },
    {
      name: 'the check fails: the error is caught and nothing changes',
      before: NOTHING,
      feed: { checks: [new Error('Could not check for updates: timed out')] },
      commands: ['updater|check'],
      after: { ...NOTHING, attempt: '' },
      lines: ['Failed to check for or download the update: Error: Could not check for updates: timed out'],
    },
    {
      name: 'a waiting 9.9.9 still offered: downloaded again, installed and restarted, the state cleared',
      before: WAITING('9.9.9'),
      feed: { checks: ['9.9.9'], download: 'whole', install: 'works' },
      commands: ['updater|check', 'updater|download', 'updater|install', 'process|restart'],
      after: { ...NOTHING, attempt: '9.9.9' },
      lines: [
        'Found downloaded update 9.9.9, installing immediately...',
        'download finished',
        'installing update...',
        'update installed, relaunching...',
      ],
    },
    {
      name: 'a waiting 9.9.9 no longer offered: the state is cleared and a regular check follows',
      before: WAITING('9.9.9'),
      feed: { checks: [null, null] },
      commands: ['updater|check', 'updater|check'],
      after: { ...NOTHING, attempt: '' },
      lines: ['Found downloaded update 9.9.9, installing immediately...', 'Downloaded update version mismatch, clearing local state'],
    },
    {
      name: 'a waiting 9.9.9 when the feed offers 9.9.10: cleared, then 9.9.10 is found and downloaded',
      before: WAITING('9.9.9'),
      feed: { checks: ['9.9.10', '9.9.10'], download: 'whole' },
      commands: ['updater|check', 'updater|check', 'updater|download'],
      after: WAITING('9.9.10'),
      lines: ['Downloaded update version mismatch, clearing local state', 'found update 9.9.10 from 2026-01-31 with notes notes'],
    },
    {
      name: 'a failed install at start: logged, the waiting download cleared, then a regular check',
      before: WAITING('9.9.9'),
      feed: { checks: ['9.9.9', null], download: 'whole', install: 'fails' },
      commands: ['updater|check', 'updater|download', 'updater|install', 'updater|check'],
      after: { ...NOTHING, attempt: '9.9.9' },
      lines: [
        'installing update...',
        'Failed to install update: Could not install the update: read-only file system',
        'Failed to install downloaded update: Could not install the update: read-only file system',
      ],
    },
    {
      name: 'a waiting 9.9.9 whose package is now refused for its signature: cleared and blocked, not fetched again',
      before: WAITING('9.9.9'),
      feed: { checks: ['9.9.9', '9.9.9'], download: 'refused' },
      commands: ['updater|check', 'updater|download', 'updater|check'],
      after: { ...NOTHING, attempt: '' },
      lines: [
        'Failed to install downloaded update: BridgeError: ' + SIGNATURE_REFUSAL.message,
        'Update 9.9.9 was refused for its signature before, not downloading it again',
      ],
      blocked: '9.9.9',
    },
    {
      name: 'a waiting 9.9.9 whose install at an earlier start did not take: not installed again',
      before: WAITING('9.9.9', '9.9.9'),
      feed: { checks: ['9.9.9'], download: 'whole' },
      commands: ['updater|check', 'updater|download'],
      after: WAITING('9.9.9', '9.9.9'),
      lines: [
        'Update 9.9.9 did not install at an earlier start, clearing local state instead of installing it again',
        'found update 9.9.9 from 2026-01-31 with notes notes',
      ],
    },
  ])('$name', async ({ before, feed, commands, after, lines, blocked = null }) => {
    store(before)
    answerAs(feed)
    await startCycle()
    expect(updateCommands()).toEqual(commands)
    expect(stored()).toEqual(after)
    // Only a signature failure blocks a version; a failed install may be tried again.
    expect(localStorage.getItem('update/failedVersion')).toBe(blocked)
    expect(logLines.filter((line) => lines.includes(line))).toEqual(lines)
    if (lines.length === 0) expect(logLines).toEqual([])
  })

  it('stays idle on a mobile user agent and outside the desktop shell', async () => {
    answerAs({ checks: ['9.9.9'] })
    Object.defineProperty(window.navigator, 'userAgent', { value: 'Mozilla/5.0 (Linux; Android 14)', configurable: true })
    try {
      await startCycle()
      expect(updateCommands()).toEqual([])
      expect(await updateCycle.installUpdateAtStart()).toBe(false)
      expect(logLines).toEqual(['Mobile platform detected, skipping auto-update'])
    } finally {
      Object.defineProperty(window.navigator, 'userAgent', { value: 'Mozilla/5.0 (X11; Linux x86_64)', configurable: true })
    }

    wrapper?.unmount()
    delete window.paldrix
    await startCycle()
    vi.advanceTimersByTime(updateCycle.UPDATE_CHECK_INTERVAL_MS)
    await settle()
    expect(updateCommands()).toEqual([])
  })

  it('names a total of 0 when the download announces no length', async () => {
    answerAs({ checks: ['9.9.9'] })
    bridge.answers.set('plugin:updater|download', (args) => {
      sendEvents(args, [{ event: 'Started', data: {} }, { event: 'Progress', data: { chunkLength: 4 } }, { event: 'Finished' }])
      return PACKAGE_RID
    })
    await startCycle()
    expect(logLines).toEqual(expect.arrayContaining(['started downloading 0 bytes', 'downloaded 4 from 0']))
  })
})

describe('the two-hour timer', () => {
  it('checks again every two hours, skips once a download waits, and stops when the root unmounts', async () => {
    answerAs({ checks: [null, null, '9.9.9'], download: 'whole' })
    await startCycle()
    expect(updateCommands()).toEqual(['updater|check'])

    vi.advanceTimersByTime(updateCycle.UPDATE_CHECK_INTERVAL_MS - 1)
    await settle()
    expect(updateCommands()).toEqual(['updater|check'])
    vi.advanceTimersByTime(1)
    await settle()
    expect(updateCommands()).toEqual(['updater|check', 'updater|check'])

    vi.advanceTimersByTime(updateCycle.UPDATE_CHECK_INTERVAL_MS)
    await settle()
    expect(stored().downloaded).toBe(true)
    vi.advanceTimersByTime(updateCycle.UPDATE_CHECK_INTERVAL_MS)
    await settle()
    expect(logLines.at(-1)).toBe('Update already downloaded, skipping check')

    wrapper?.unmount()
    wrapper = undefined
    const before = bridge.sent.length
    vi.advanceTimersByTime(updateCycle.UPDATE_CHECK_INTERVAL_MS * 3)
    await settle()
    expect(bridge.sent.length).toBe(before)
  })

  it('never starts a second download while one runs', async () => {
    answerAs({ checks: ['9.9.9', '9.9.9'] })
    let finishDownload: (rid: number) => void = () => {}
    let downloadArgs: unknown
    bridge.answers.set('plugin:updater|download', (args) => {
      downloadArgs = args
      return new Promise<number>((resolve) => (finishDownload = resolve))
    })
    await startCycle()
    vi.advanceTimersByTime(updateCycle.UPDATE_CHECK_INTERVAL_MS)
    await settle()
    expect(updateCommands()).toEqual(['updater|check', 'updater|download'])
    expect(logLines.at(-1)).toBe('Update check or download already running, skipping check')

    sendEvents(downloadArgs, WHOLE_DOWNLOAD)
    finishDownload(PACKAGE_RID)
    await settle()
    expect(stored()).toEqual(WAITING('9.9.9'))
  })
})

describe('the upgrade button', () => {
  async function mountButton(): Promise<VueWrapper> {
    const UpgradeButton = (await import('@/components/UpgradeButton.vue')).default
    wrapper = mount(UpgradeButton)
    await nextTick()
    return wrapper
  }

  it('shows while a download waits, installs the update found in this run and restarts', async () => {
    answerAs({ checks: ['9.9.9'], download: 'whole', install: 'works' })
    const button = await mountButton()
    expect(button.find('.upgrade-btn').exists()).toBe(false)

    await updateCycle.checkAndDownloadUpdate()
    await nextTick()
    expect(button.find('.upgrade-btn').text()).toBe('升级')

    let restart: () => void = () => {}
    bridge.answers.set('plugin:process|restart', () => new Promise<void>((resolve) => (restart = resolve)))
    await button.find('.upgrade-btn').trigger('click')
    await settle()
    // The install is done and the restart asked for; the waiting download is forgotten, so the button goes.
    expect(updateCommands()).toEqual(['updater|check', 'updater|download', 'updater|install', 'process|restart'])
    expect(stored().downloaded).toBe(false)
    expect(button.find('.upgrade-btn').exists()).toBe(false)
    restart()
  })

  it('reads "升级中..." and is disabled while installing; a failed install says why and "升级" tries again', async () => {
    answerAs({ checks: ['9.9.9'], download: 'whole' })
    let failInstall: (reason: unknown) => void = () => {}
    bridge.answers.set('plugin:updater|install', () => new Promise((_, reject) => (failInstall = reject)))
    const { toast } = await import('vue-sonner')
    const shown = vi.spyOn(toast, 'error').mockImplementation(() => 0)
    const button = await mountButton()
    await updateCycle.checkAndDownloadUpdate()
    await nextTick()

    await button.find('.upgrade-btn').trigger('click')
    await nextTick()
    expect(button.find('.upgrade-btn').text()).toBe('升级中...')
    expect(button.find('.upgrade-btn').attributes('disabled')).toBeDefined()

    failInstall({ code: 'update-disk-full', message: 'Could not install the update: Cannot write the new program file: No space left on device' })
    await settle()
    expect(shown).toHaveBeenCalledWith(
      '无法安装新版本 9.9.9：磁盘空间不足，请清理磁盘后重试。可再次点击“升级”重试' +
        '（原始错误：Could not install the update: Cannot write the new program file: No space left on device）',
      expect.anything(),
    )
    // The cause can be mended: the update still waits and nothing blocks its version.
    expect(button.find('.upgrade-btn').text()).toBe('升级')
    expect(stored()).toMatchObject({ downloaded: true, version: '9.9.9' })
    expect(localStorage.getItem('update/failedVersion')).toBeNull()

    bridge.answers.set('plugin:updater|install', () => null)
    bridge.answers.set('plugin:process|restart', () => new Promise<void>(() => {}))
    await button.find('.upgrade-btn').trigger('click')
    await settle()
    expect(updateCommands()).toEqual(['updater|check', 'updater|download', 'updater|install', 'updater|install', 'process|restart'])
    expect(bridge.sent.filter((sent) => sent.command === 'plugin:updater|install').map((sent) => sent.args)).toEqual([
      { updateRid: UPDATE_RID, bytesRid: PACKAGE_RID },
      { updateRid: UPDATE_RID, bytesRid: PACKAGE_RID },
    ])
  })

  it('neither downloads nor offers a version refused for its signature, until the feed offers another', async () => {
    localStorage.setItem('update/failedVersion', '9.9.9')
    answerAs({ checks: ['9.9.9', '9.9.10'], download: 'whole' })
    const button = await mountButton()
    await updateCycle.checkAndDownloadUpdate()
    await nextTick()
    expect(updateCommands()).toEqual(['updater|check'])
    expect(stored()).toMatchObject(NOTHING)
    expect(button.find('.upgrade-btn').exists()).toBe(false)

    await updateCycle.checkAndDownloadUpdate()
    await nextTick()
    expect(updateCommands()).toEqual(['updater|check', 'updater|check', 'updater|download'])
    expect(stored()).toMatchObject({ downloaded: true, version: '9.9.10' })
    expect(button.find('.upgrade-btn').text()).toBe('升级')
    expect(localStorage.getItem('update/failedVersion')).toBeNull()
  })

  it.each(['', 'undefined', '{"version":"9.9.9"}', `9.9.9${'0'.repeat(80)}`, '9.9.9\nrm'])('removes a damaged failed version %j at the next check', async (damaged) => {
    localStorage.setItem('update/failedVersion', damaged)
    answerAs({ checks: [null], download: 'whole' })
    await updateCycle.checkAndDownloadUpdate()
    expect(localStorage.getItem('update/failedVersion')).toBeNull()
  })

  it('logs a restart that fails after the install, and releases the installing mark', async () => {
    answerAs({ checks: ['9.9.9'], download: 'whole', install: 'works' })
    bridge.answers.set('plugin:process|restart', () => Promise.reject('cannot start the program again'))
    await updateCycle.checkAndDownloadUpdate()
    await expect(updateCycle.installPendingUpdate()).rejects.toBe('cannot start the program again')
    expect(logLines.slice(-2)).toEqual(['update installed, relaunching...', 'Failed to relaunch after the update: cannot start the program again'])
    expect(localStorage.getItem('update/downloaded')).toBe('false')
    const { useEnvironmentStore } = await import('@/stores/environment')
    expect(useEnvironmentStore().updateInstalling).toBe(false)
  })

  it('refuses an install when this run found no update, and changes nothing', async () => {
    store(WAITING('9.9.9'))
    await expect(updateCycle.installPendingUpdate()).rejects.toThrow('No pending update to install')
    expect(logLines).toEqual(['No pending update to install'])
    expect(updateCommands()).toEqual([])
    expect(stored()).toEqual({ ...WAITING('9.9.9'), attempt: '' })
  })
})
