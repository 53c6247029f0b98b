import { nextTick } from 'vue'
import { useRouter } from 'vue-router'
import { useEnvironmentStore } from '@/stores/environment'

export interface NewChatShortcutOptions {
  /** Whether the key does anything (default true). */
  enabled?: boolean
  beforeNavigate?: () => Promise<void>
  afterNavigate?: () => Promise<void>
}

const EDITABLE_TAGS = new Set(['INPUT', 'TEXTAREA'])
const TEXT_ROLES = new Set(['textbox', 'searchbox', 'combobox'])
const OVERLAY_SELECTOR = '[role="menu"], [role="listbox"], [role="dialog"], .n-dropdown, .n-select, .n-modal'
/** The message input box: Ctrl+N means nothing while writing there, so the key opens a new conversation. */
const EDIT_AREA_SELECTOR = '.editarea-input-container-border'

/** Whether a textarea or input has non-blank text selected inside it (the page's own selection does not show it). */
function hasFieldSelection(element: Element): boolean {
  if (!(element instanceof HTMLTextAreaElement || element instanceof HTMLInputElement)) return false
  const { selectionStart, selectionEnd, value } = element
  return selectionStart !== null && selectionEnd !== null && value.slice(selectionStart, selectionEnd).trim() !== ''
}

function hasPageSelection(): boolean {
  const selection = window.getSelection()
  return selection !== null && !selection.isCollapsed && selection.toString().trim() !== ''
}

/**
 * The in-page new-conversation key: Ctrl+N (Command+N on a Mac), without Alt or Shift. It is left alone in
 * dialogs, menus and other inputs, where it may mean something, and while text is selected; in the message
 * input box it opens a new conversation.
 */
export function useNewChatShortcut(options: NewChatShortcutOptions = {}) {
  const { enabled = true, beforeNavigate, afterNavigate } = options
  const router = useRouter()
  const environment = useEnvironmentStore()

  function shouldExcludeElement(target: EventTarget | null): boolean {
    if (!(target instanceof Element)) return false
    if (target.closest(OVERLAY_SELECTOR)) return true
    if (target.closest(EDIT_AREA_SELECTOR)) return false
    if (EDITABLE_TAGS.has(target.tagName)) return true
    if (target.closest('[contenteditable="true"]')) return true
    return TEXT_ROLES.has(target.getAttribute('role') ?? '')
  }

  async function navigateToNewChat(): Promise<void> {
    try {
      await beforeNavigate?.()
      await router.push('/')
      await nextTick()
      if (afterNavigate) await afterNavigate()
      else console.log("[useNewChatShortcut] Navigation completed, relying on EditArea's focus management")
    } catch (error) {
      console.error('[useNewChatShortcut] Navigation failed:', error)
      throw error
    }
  }

  function handleKeyDown(event: KeyboardEvent): void {
    if (!enabled) return
    if (event.key !== 'n' && event.key !== 'N') return
    const commandHeld = environment.isMacOS ? event.metaKey : event.ctrlKey
    if (!commandHeld || event.altKey || event.shiftKey) return
    const target = event.target
    if (shouldExcludeElement(target)) {
      const element = target as Element
      console.log('[useNewChatShortcut] Shortcut ignored - target element excluded:', element.tagName, element.className)
      return
    }
    if (hasPageSelection() || (target instanceof Element && hasFieldSelection(target))) {
      console.log('[useNewChatShortcut] Shortcut ignored - active text selection detected')
      return
    }
    event.preventDefault()
    event.stopPropagation()
    console.log('[useNewChatShortcut] Shortcut triggered - navigating to new chat')
    navigateToNewChat().catch((error: unknown) => console.error('[useNewChatShortcut] Failed to navigate to new chat:', error))
  }

  return { handleKeyDown, navigateToNewChat, shouldExcludeElement }
}
