import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, test } from 'vitest'
import { defineComponent, nextTick, ref } from 'vue'
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '.'

let wrapper: VueWrapper | undefined

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

function mountDialog(contentClass?: string) {
  const changes: boolean[] = []
  const Host = defineComponent({
    components: { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle },
    setup: () => ({ open: ref(true), contentClass, record: (value: boolean) => changes.push(value) }),
    template: `
      <Dialog :open="open" @update:open="record">
        <DialogContent :class="contentClass">
          <DialogHeader><DialogTitle>Title</DialogTitle><DialogDescription>Text</DialogDescription></DialogHeader>
          <DialogFooter>footer</DialogFooter>
        </DialogContent>
      </Dialog>`,
  })
  wrapper = mount(Host, { attachTo: document.body })
  return changes
}

function content(): HTMLElement {
  const element = document.body.querySelector<HTMLElement>('[data-slot="dialog-content"]')
  if (!element) throw new Error('the dialog content is not rendered')
  return element
}

describe('Dialog', () => {
  test('renders its parts into the document body with their slots', async () => {
    mountDialog()
    await nextTick()
    for (const slot of ['dialog-overlay', 'dialog-content', 'dialog-header', 'dialog-title', 'dialog-description', 'dialog-footer']) {
      expect(document.body.querySelector(`[data-slot="${slot}"]`), slot).not.toBeNull()
    }
    expect(content().getAttribute('role')).toBe('dialog')
    expect(content().classList).toContain('sm:max-w-lg')
  })

  test('the close button reports "update:open" false', async () => {
    const changes = mountDialog()
    await nextTick()
    const close = [...content().querySelectorAll('button')].find((button) => button.textContent?.includes('Close'))
    expect(close?.querySelector('.sr-only')?.textContent).toBe('Close')
    close?.click()
    await nextTick()
    expect(changes).toEqual([false])
  })

  test('Escape reports "update:open" false', async () => {
    const changes = mountDialog()
    await nextTick()
    content().dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await nextTick()
    expect(changes).toEqual([false])
  })

  test("the caller's maximum width replaces the base one", async () => {
    mountDialog('sm:max-w-[425px]')
    await nextTick()
    expect(content().classList).toContain('sm:max-w-[425px]')
    expect(content().classList).not.toContain('sm:max-w-lg')
    expect(content().classList).toContain('max-w-[calc(100%-2rem)]')
  })
})
