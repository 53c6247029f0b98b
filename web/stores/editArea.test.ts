import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useEditAreaStore } from './editArea'

beforeEach(() => setActivePinia(createPinia()))

describe('editArea store', () => {
  it('counts text and an attachment as content, white space alone not', () => {
    const store = useEditAreaStore()
    expect(store.hasContent).toBe(false)
    store.setInputValue(' \n\t')
    expect(store.hasContent).toBe(false)
    store.setPendingAttachment({ name: 'notes.md', content: '' })
    expect(store.hasContent).toBe(true)
    store.setPendingAttachment(null)
    store.setInputValue('a')
    expect(store.hasContent).toBe(true)
  })

  it('keeps each conversation its own draft, as typed, across switches', () => {
    const store = useEditAreaStore()
    store.switchDraft('a')
    store.setInputValue('  question for a ')
    store.switchDraft('b')
    expect(store.inputValue).toBe('')
    store.setInputValue('for b')
    store.switchDraft('a')
    expect(store.inputValue).toBe('  question for a ')
    store.switchDraft('b')
    expect(store.inputValue).toBe('for b')
  })

  it('forgets the draft of a conversation whose box was cleared before leaving it', () => {
    const store = useEditAreaStore()
    store.switchDraft('a')
    store.setInputValue('old draft')
    store.switchDraft('b')
    store.switchDraft('a')
    store.setInputValue('   ')
    store.switchDraft('b')
    store.switchDraft('a')
    expect(store.inputValue).toBe('')
    expect(store.draftInputs.has('a')).toBe(false)
  })

  it('acts once when two input areas ask for the same switch', () => {
    const store = useEditAreaStore()
    store.switchDraft('a')
    store.setInputValue('text of a')
    store.switchDraft('b')
    store.switchDraft('b')
    store.switchDraft('a')
    expect(store.inputValue).toBe('text of a')
    expect(store.draftInputs.has('b')).toBe(false)
  })

  it('clears the box, the attachment and the drafts of the draft page and the current conversation after a send', () => {
    const store = useEditAreaStore()
    store.setInputValue('draft page text')
    store.switchDraft('a')
    store.setInputValue('sent text')
    store.saveDraft()
    store.setPendingAttachment({ name: 'a.md', content: '# A' })
    store.draftInputs.set('b', 'other draft')
    store.clearInput()
    expect(store.inputValue).toBe('')
    expect(store.pendingAttachment).toBeNull()
    expect([...store.draftInputs.keys()]).toEqual(['b'])
  })

  it('lets the text of a first send follow it to the conversation it creates', () => {
    const store = useEditAreaStore()
    store.setInputValue('first question')
    store.setSendingFromDraft(true)
    store.switchDraft('new-chat')
    expect(store.inputValue).toBe('first question')
    expect(store.currentChatId).toBe('new-chat')
    store.setSendingFromDraft(false)
    store.switchDraft('0')
    expect(store.inputValue).toBe('')
    store.switchDraft('new-chat')
    expect(store.inputValue).toBe('first question')
  })
})
