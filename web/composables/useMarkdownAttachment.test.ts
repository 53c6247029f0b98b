import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useEditAreaStore } from '@/stores/editArea'
import { flush, mountComposable, toastTexts } from '@/tests/withProviders'
import { useMarkdownAttachment } from './useMarkdownAttachment'

let unmount: (() => void) | undefined

/** Opens the attachment picker and chooses the given file in it. */
async function choose(file: File | undefined): Promise<void> {
  const mounted = mountComposable(useMarkdownAttachment)
  unmount = () => mounted.wrapper.unmount()
  let picker: HTMLInputElement | undefined
  vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementation(function (this: HTMLInputElement) {
    picker = this
  })
  mounted.value.openFileSelector()
  expect(picker?.accept).toBe('.md,.markdown')
  expect(picker?.multiple).toBe(false)
  Object.defineProperty(picker, 'files', { value: file ? [file] : [] })
  picker?.dispatchEvent(new Event('change'))
  await flush()
}

beforeEach(() => {
  setActivePinia(createPinia())
  document.body.innerHTML = ''
})

afterEach(() => {
  unmount?.()
  vi.restoreAllMocks()
})

describe('useMarkdownAttachment', () => {
  it.each(['notes.md', 'NOTES.MD', 'guide.markdown'])('takes %s with its whole text', async (name) => {
    await choose(new File(['# 标题\n正文'], name, { type: 'text/markdown' }))
    expect(useEditAreaStore().pendingAttachment).toEqual({ name, content: '# 标题\n正文' })
    expect(toastTexts()).toEqual([])
  })

  it('refuses a file that is not Markdown', async () => {
    await choose(new File(['plain'], 'notes.txt', { type: 'text/plain' }))
    expect(useEditAreaStore().pendingAttachment).toBeNull()
    expect(toastTexts()).toEqual(['仅支持 Markdown 文件（.md 或 .markdown）'])
  })

  it('does nothing when no file was chosen', async () => {
    await choose(undefined)
    expect(useEditAreaStore().pendingAttachment).toBeNull()
    expect(toastTexts()).toEqual([])
  })
})
