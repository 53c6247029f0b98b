import { computed, onMounted, onUnmounted, type ComputedRef } from 'vue'
import { toast } from 'vue-sonner'
import { isInDesktopShell } from '@/bridge/pageBridge'
import { bridgeCheckUpdate, bridgeRelaunch, type DownloadEvent, type Update } from '@/bridge/updater'
import { failureCode, UPDATE_SIGNATURE_FAILURE, updateInstallFailure, upgradeIncomplete } from '@/lib/failureAdvice'
import { useEnvironmentStore } from '@/stores/environment'

/** How often the feed is asked for a newer version. */
export const UPDATE_CHECK_INTERVAL_MS = 2 * 60 * 60 * 1000

type EnvironmentStore = ReturnType<typeof useEnvironmentStore>

// The update that this page run found; a package downloaded by an earlier run is not reachable from here.
let pendingUpdate: Update | null = null
// Set while a check and its download run: the timer must never start a second download beside a running one.
let updateTaskRunning = false

/**
 * The version text of an update whose package was refused for its signature. That package would be refused again
 * whatever the user does, so it is neither downloaded nor offered again until the feed offers another version.
 * Other failures (a full disk, a folder that is not writable) can be mended: their version is tried again at the
 * next start or from the upgrade button.
 */
const FAILED_VERSION_KEY = 'update/failedVersion'

/** A version as the update feed writes one ("1.0.7", "2.0.0-beta.1"); anything else found under the key is damage. */
const VERSION_TEXT = /^\d+(\.\d+)*([-+][0-9A-Za-z.+-]+)?$/
const LONGEST_VERSION = 64

/** The version whose install failed; a damaged value is removed, so that it neither lingers nor blocks an update. */
export function failedUpdateVersion(): string {
  const stored = localStorage.getItem(FAILED_VERSION_KEY)
  if (stored === null) return ''
  if (stored.length <= LONGEST_VERSION && VERSION_TEXT.test(stored)) return stored
  localStorage.removeItem(FAILED_VERSION_KEY)
  return ''
}

function rememberFailedVersion(version: string): void {
  if (version) localStorage.setItem(FAILED_VERSION_KEY, version)
  else localStorage.removeItem(FAILED_VERSION_KEY)
}

/** Blocks the version when the failure was its package's signature; any other failure may be tried again. */
function rememberSignatureFailure(version: string | undefined, error: unknown): void {
  if (failureCode(error) === UPDATE_SIGNATURE_FAILURE) rememberFailedVersion(version ?? '')
}

function clearStoredUpdateState(environment: EnvironmentStore): void {
  environment.updateDownloaded = false
  environment.updateAvailable = false
  environment.updateInfo = { version: '', notes: '', date: '' }
  environment.updateDownloadPath = ''
}

function skippedOnMobile(environment: EnvironmentStore): boolean {
  if (!environment.isMobile) return false
  console.log('Mobile platform detected, skipping auto-update')
  return true
}

/** Downloads the update's package, logging its progress; "Finished" records that it waits. */
async function downloadWithProgress(update: Update, environment: EnvironmentStore): Promise<void> {
  let total = 0
  let received = 0
  await update.download((event: DownloadEvent) => {
    switch (event.event) {
      case 'Started':
        total = event.data.contentLength ?? 0
        console.log(`started downloading ${total} bytes`)
        break
      case 'Progress':
        received += event.data.chunkLength
        console.log(`downloaded ${received} from ${total}`)
        break
      case 'Finished':
        console.log('download finished')
        environment.updateDownloaded = true
        break
    }
  })
}

/**
 * Installs the update that this run found and downloaded, then restarts the program. A failure of either is logged,
 * releases the installing mark and passes to the caller. After a failed install the update still waits, so the
 * button stays for a retry once the user has mended the cause.
 */
export async function installPendingUpdate(): Promise<void> {
  const environment = useEnvironmentStore()
  const update = pendingUpdate
  if (!update) {
    console.error('No pending update to install')
    throw new Error('No pending update to install')
  }
  environment.updateInstalling = true
  try {
    console.log('installing update...')
    await update.install()
  } catch (error) {
    console.error('Failed to install update:', error)
    environment.updateInstalling = false
    throw error
  }
  console.log('update installed, relaunching...')
  clearStoredUpdateState(environment)
  try {
    await bridgeRelaunch()
  } catch (error) {
    // The new version is in place and starts with the next start of the program.
    console.error('Failed to relaunch after the update:', error)
    environment.updateInstalling = false
    throw error
  }
}

/**
 * At start, installs an update that an earlier run downloaded when the feed still offers that version; otherwise, or
 * on any failure, forgets it. Answers whether the install went ahead.
 */
export async function installUpdateAtStart(): Promise<boolean> {
  const environment = useEnvironmentStore()
  if (skippedOnMobile(environment)) return false
  const version = environment.updateInfo.version
  if (!environment.updateDownloaded || !version) return false

  // The start step began to install this very version before and this run still finds it waiting: that install did
  // not take (the program ended during it, or restarted into the old version). Trying again would do so at every
  // start, so it is left to the upgrade button.
  if (environment.updateInstallAttempt === version) {
    console.log(`Update ${version} did not install at an earlier start, clearing local state instead of installing it again`)
    clearStoredUpdateState(environment)
    return false
  }

  console.log(`Found downloaded update ${version}, installing immediately...`)
  updateTaskRunning = true
  try {
    const update = await bridgeCheckUpdate()
    if (!update || update.version !== version) {
      console.log('Downloaded update version mismatch, clearing local state')
      clearStoredUpdateState(environment)
      environment.updateInstallAttempt = ''
      return false
    }
    pendingUpdate = update
    await downloadWithProgress(update, environment)
    environment.updateInstallAttempt = version
    await installPendingUpdate()
    return true
  } catch (error) {
    console.error('Failed to install downloaded update:', error)
    rememberSignatureFailure(version, error)
    clearStoredUpdateState(environment)
    return false
  } finally {
    updateTaskRunning = false
  }
}

/** Asks the feed for a newer version and downloads it in the background; never fails to its caller. */
export async function checkAndDownloadUpdate(): Promise<void> {
  const environment = useEnvironmentStore()
  if (skippedOnMobile(environment)) return
  if (environment.updateDownloaded) {
    console.log('Update already downloaded, skipping check')
    return
  }
  if (updateTaskRunning) {
    console.log('Update check or download already running, skipping check')
    return
  }
  updateTaskRunning = true
  let update: Update | null = null
  try {
    // Read before the check, so that a damaged value is cleaned up even when no update is offered.
    const blockedVersion = failedUpdateVersion()
    update = await bridgeCheckUpdate()
    if (!update) return
    if (update.version === blockedVersion) {
      console.log(`Update ${update.version} was refused for its signature before, not downloading it again`)
      return
    }
    rememberFailedVersion('')
    console.log(`found update ${update.version} from ${update.date} with notes ${update.body}`)
    environment.updateAvailable = true
    environment.updateInfo = { version: update.version ?? '', notes: update.body ?? '', date: update.date ?? '' }
    pendingUpdate = update
    await downloadWithProgress(update, environment)
    console.log('update downloaded and ready to install')
  } catch (error) {
    // The found update stays recorded; a package that did not arrive whole is not waiting. The next run checks again.
    console.error('Failed to check for or download the update:', error)
    rememberSignatureFailure(update?.version, error)
    environment.updateDownloaded = false
  } finally {
    updateTaskRunning = false
  }
}

export interface UseAutoUpdateReturn {
  initializeUpdateCheck: () => Promise<void>
  cleanup: () => void
}

/**
 * The update cycle of the page: at mount, an update waiting from an earlier run is installed, then the feed is
 * checked at once and every two hours. Runs on desktop systems inside the desktop shell only; the timer stops when
 * the calling component unmounts.
 */
export function useAutoUpdate(): UseAutoUpdateReturn {
  const environment = useEnvironmentStore()
  let timer: ReturnType<typeof setInterval> | undefined
  let started = false
  let stopped = false

  async function initializeUpdateCheck(): Promise<void> {
    // An ordinary browser has no updater to ask; every check would only fail.
    if (!environment.isDesktop || !isInDesktopShell() || started) return
    started = true
    const installing = await installUpdateAtStart()
    if (stopped) return
    if (!installing) void checkAndDownloadUpdate()
    timer = setInterval(() => void checkAndDownloadUpdate(), UPDATE_CHECK_INTERVAL_MS)
  }

  function cleanup(): void {
    stopped = true
    clearInterval(timer)
    timer = undefined
  }

  onMounted(() => void initializeUpdateCheck())
  onUnmounted(cleanup)
  return { initializeUpdateCheck, cleanup }
}

export interface UseUpgradeButtonReturn {
  visible: ComputedRef<boolean>
  installing: ComputedRef<boolean>
  upgrade: () => Promise<void>
}

/**
 * The header's upgrade button: shown on desktop systems while a downloaded update waits. A failed install says
 * why and leaves the button for a retry; a failed restart after the install says that the upgrade is incomplete.
 */
export function useUpgradeButton(): UseUpgradeButtonReturn {
  const environment = useEnvironmentStore()

  async function upgrade(): Promise<void> {
    const version = pendingUpdate?.version || environment.updateInfo.version
    const found = pendingUpdate !== null
    try {
      await installPendingUpdate()
    } catch (error) {
      // A failed install leaves the update waiting; a failed restart comes once it is installed and forgotten.
      const installFailed = found && environment.updateDownloaded
      toast.error(installFailed ? updateInstallFailure(version, error) : upgradeIncomplete(error), { duration: 15_000 })
    }
  }

  return {
    visible: computed(() => environment.updateDownloaded && environment.isDesktop),
    installing: computed(() => environment.updateInstalling),
    upgrade,
  }
}
