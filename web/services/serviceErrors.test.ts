import Dexie from 'dexie'
import { describe, expect, it } from 'vitest'
import { STORAGE_FAILED_TEXT, STORAGE_FULL_TEXT, STORAGE_UNWRITTEN_TEXT, storageErrorText } from './serviceErrors'

describe('the wording of a storage failure', () => {
  const quota = new DOMException('The quota has been exceeded.', 'QuotaExceededError')
  it.each([
    ['an aborted transaction whose cause is the quota (Chromium)', new Dexie.AbortError('Transaction aborted', quota), STORAGE_FULL_TEXT],
    ['a refused write that says the disk is full', new Dexie.UnknownError('database or disk is full'), STORAGE_FULL_TEXT],
    ['a transaction that the engine aborted without a cause (WebKit on a full disk)', new Dexie.AbortError('Transaction aborted'), STORAGE_UNWRITTEN_TEXT],
    ['a transaction aborted by an error of the page', new Dexie.AbortError('Transaction aborted', new TypeError('x is undefined')), STORAGE_FAILED_TEXT],
    ['a broken constraint', new Dexie.ConstraintError('Key already exists'), STORAGE_FAILED_TEXT],
  ])('names %s', (_case, error, text) => {
    expect(storageErrorText(error)).toBe(`${text}（${error.message}）`)
  })
})
