import { bridgeRegisterShortcut, bridgeUnregisterAllShortcuts, type ShortcutEvent } from '@/bridge/shortcut'
import { shortcutFailure, shortcutReleaseFailure } from '@/lib/failureAdvice'

/** How one operation ended; a failure carries the text the user sees. */
export type RegistrationOutcome = { ok: true } | { ok: false; error: string }

interface Registration {
  accelerator: string
  onPress: () => void
}

/** The combination in force on the native side, as far as this page run has set it. */
let current: Registration | null = null
let pending: Promise<unknown> = Promise.resolve()

/**
 * One operation at a time. Each one clears every combination and registers anew; two that interleaved at
 * their awaits could leave the wrong combination in force, or restore one that was just replaced.
 */
function oneAtATime<T>(operation: () => Promise<T>): Promise<T> {
  const result = pending.then(operation, operation)
  pending = result.catch(() => undefined)
  return result
}

async function grab({ accelerator, onPress }: Registration): Promise<void> {
  await bridgeRegisterShortcut(accelerator, (event: ShortcutEvent) => {
    // The native side reports the press and the release; one press toggles the window once.
    if (event.state !== 'Pressed') return
    console.log('[Global Shortcut] Shortcut triggered')
    onPress()
  })
}

/**
 * Makes the accelerator the one global shortcut. A combination that the native side refuses (another
 * program holds it, or it cannot be parsed) leaves the previous one registered and working.
 */
export function registerGlobalShortcut(accelerator: string, onPress: () => void): Promise<RegistrationOutcome> {
  return oneAtATime(async () => {
    if (current?.accelerator === accelerator) return { ok: true }
    console.log('[Global Shortcut] Registering:', accelerator)
    const previous = current
    try {
      await bridgeUnregisterAllShortcuts()
    } catch (cause) {
      // Nothing was cleared, so the previous combination is still in force.
      return registrationFailed(cause, '')
    }
    current = null
    try {
      await grab({ accelerator, onPress })
    } catch (cause) {
      return registrationFailed(cause, await restore(previous))
    }
    current = { accelerator, onPress }
    console.log('[Global Shortcut] Successfully registered:', accelerator)
    return { ok: true }
  })
}

function registrationFailed(cause: unknown, restoreNote: string): RegistrationOutcome {
  console.error('[Global Shortcut] Failed to register:', cause)
  return { ok: false, error: `${shortcutFailure(cause)}${restoreNote}` }
}

/** Registers the earlier combination again; answers what the user must know when that fails too. */
async function restore(previous: Registration | null): Promise<string> {
  if (!previous) return ''
  try {
    await grab(previous)
    current = previous
    console.log('[Global Shortcut] Kept the previous shortcut:', previous.accelerator)
    return ''
  } catch (cause) {
    console.error('[Global Shortcut] Failed to restore the previous shortcut:', cause)
    return `；原快捷键 ${previous.accelerator} 也未能恢复：${shortcutFailure(cause)}`
  }
}

export function unregisterGlobalShortcuts(): Promise<RegistrationOutcome> {
  return oneAtATime(async () => {
    console.log('[Global Shortcut] Unregistering all shortcuts')
    try {
      await bridgeUnregisterAllShortcuts()
    } catch (cause) {
      console.error('[Global Shortcut] Failed to unregister:', cause)
      return { ok: false, error: shortcutReleaseFailure(cause) }
    }
    current = null
    console.log('[Global Shortcut] Successfully unregistered all shortcuts')
    return { ok: true }
  })
}
