import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startDrivenProgram, type DrivenProgram } from '../../tools/test-support/native/drivenProgram'

const writeIndexedDb = `
  const done = arguments[arguments.length - 1];
  const opening = indexedDB.open('e2e-persistence', 1);
  opening.onupgradeneeded = () => opening.result.createObjectStore('notes');
  opening.onerror = () => done('open failed: ' + opening.error);
  opening.onsuccess = () => {
    const transaction = opening.result.transaction('notes', 'readwrite');
    transaction.objectStore('notes').put({ text: arguments[0] }, 'first');
    transaction.oncomplete = () => { opening.result.close(); done('written'); };
    transaction.onerror = () => done('write failed: ' + transaction.error);
  };`

const readIndexedDb = `
  const done = arguments[arguments.length - 1];
  const opening = indexedDB.open('e2e-persistence', 1);
  opening.onupgradeneeded = () => opening.result.createObjectStore('notes');
  opening.onerror = () => done('open failed: ' + opening.error);
  opening.onsuccess = () => {
    const reading = opening.result.transaction('notes').objectStore('notes').get('first');
    reading.onsuccess = () => { opening.result.close(); done(reading.result ?? null); };
    reading.onerror = () => done('read failed: ' + reading.error);
  };`

describe('storage of the real program', () => {
  let program: DrivenProgram

  beforeAll(async () => {
    program = await startDrivenProgram()
  })

  afterAll(() => program?.stop())

  it('keeps local storage and IndexedDB written in one run for the next run', async () => {
    const stamp = `written ${Date.now()}`
    const first = await program.driver.newSession()
    try {
      await first.waitForMountedPage()
      await first.execute('localStorage.setItem("e2e/stamp", arguments[0])', [stamp])
      expect(await first.executeAsync(writeIndexedDb, [stamp])).toBe('written')
    } finally {
      await first.end()
    }

    const second = await program.driver.newSession()
    try {
      await second.waitForMountedPage()
      expect(await second.execute('return localStorage.getItem("e2e/stamp")')).toBe(stamp)
      expect(await second.executeAsync(readIndexedDb)).toEqual({ text: stamp })
    } finally {
      await second.end()
    }
  })
})
