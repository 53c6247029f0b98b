import { describe, expect, it } from 'vitest'
import { effectScope, nextTick, ref, watch } from 'vue'
import { useMountedOnFirstOpen } from './useMountedOnFirstOpen'

function start(initiallyOpen = false) {
  const open = ref(initiallyOpen)
  const scope = effectScope()
  const state = scope.run(() => useMountedOnFirstOpen(open))!
  return { open, ...state, stop: () => scope.stop() }
}

/** Lets the watcher see a change and the tick after it pass. */
const ticks = async () => {
  await nextTick()
  await nextTick()
}

describe('useMountedOnFirstOpen', () => {
  it('mounts at the first opening, closed, and opens a tick later; stays mounted once closed', async () => {
    const lazy = start()
    expect([lazy.mounted.value, lazy.shown.value]).toEqual([false, false])
    lazy.open.value = true
    await nextTick()
    expect([lazy.mounted.value, lazy.shown.value]).toEqual([true, false])
    await ticks()
    expect(lazy.shown.value).toBe(true)
    lazy.open.value = false
    await ticks()
    expect([lazy.mounted.value, lazy.shown.value]).toEqual([true, false])
    lazy.stop()
  })

  it('opens what was asked open before it was there', async () => {
    const lazy = start(true)
    expect(lazy.mounted.value).toBe(true)
    await ticks()
    expect(lazy.shown.value).toBe(true)
    lazy.stop()
  })

  it('keeps it closed when it was closed again while it was being mounted', async () => {
    const lazy = start()
    // Closed by whatever reacts to the mounting, within the same update.
    watch(lazy.mounted, () => (lazy.open.value = false))
    lazy.open.value = true
    await ticks()
    await ticks()
    expect([lazy.mounted.value, lazy.shown.value]).toEqual([true, false])
    lazy.stop()
  })
})
