import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, test } from 'vitest'
import { defineComponent, nextTick, ref } from 'vue'
import { Alert, AlertDescription, AlertTitle } from './alert'
import { Card, CardContent } from './card'
import { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuTrigger } from './context-menu'
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from './dropdown-menu'
import { Input } from './input'
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from './select'
import { Sonner } from './sonner'
import { Switch } from './switch'
import { Tabs, TabsContent, TabsList, TabsTrigger } from './tabs'
import { Textarea } from './textarea'

const components = {
  Alert, AlertDescription, AlertTitle, Card, CardContent, ContextMenu, ContextMenuContent, ContextMenuItem,
  ContextMenuTrigger, DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger, Input, Select,
  SelectContent, SelectItem, SelectTrigger, SelectValue, Switch, Tabs, TabsContent, TabsList, TabsTrigger, Textarea,
}

let wrapper: VueWrapper | undefined

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

async function render(template: string, state: Record<string, unknown> = {}): Promise<VueWrapper> {
  const Host = defineComponent({ components, setup: () => state, template })
  wrapper = mount(Host, { attachTo: document.body })
  await nextTick()
  return wrapper
}

function slotElement(slot: string): HTMLElement {
  const element = document.body.querySelector<HTMLElement>(`[data-slot="${slot}"]`)
  if (!element) throw new Error(`nothing carries data-slot "${slot}"`)
  return element
}

// Each case gives the caller's class "caller-mark" plus one utility that must replace a base class.
const mergeCases = [
  { slot: 'input', template: '<Input class="caller-mark h-12" />', replaced: 'h-9', kept: 'border-input' },
  { slot: 'textarea', template: '<Textarea class="caller-mark resize-y" />', replaced: 'resize-none', kept: 'min-h-[60px]' },
  { slot: 'card', template: '<Card class="caller-mark py-2"><CardContent class="caller-mark px-2">x</CardContent></Card>', replaced: 'py-6', kept: 'rounded-xl' },
  { slot: 'card-content', template: '<Card><CardContent class="caller-mark px-2">x</CardContent></Card>', replaced: 'px-6', kept: null },
  { slot: 'alert', template: '<Alert class="caller-mark px-2"><AlertTitle>t</AlertTitle></Alert>', replaced: 'px-4', kept: 'bg-card' },
  { slot: 'alert-title', template: '<Alert><AlertTitle class="caller-mark font-bold">t</AlertTitle></Alert>', replaced: 'font-medium', kept: 'col-start-2' },
  { slot: 'alert-description', template: '<Alert><AlertDescription class="caller-mark text-xs">d</AlertDescription></Alert>', replaced: 'text-sm', kept: 'text-muted-foreground' },
  { slot: 'switch', template: '<Switch class="caller-mark w-10" />', replaced: 'w-8', kept: 'rounded-full' },
  { slot: 'tabs', template: '<Tabs class="caller-mark gap-4" default-value="a"><TabsList><TabsTrigger value="a">A</TabsTrigger></TabsList><TabsContent value="a">x</TabsContent></Tabs>', replaced: 'gap-2', kept: 'flex-col' },
  { slot: 'tabs-list', template: '<Tabs default-value="a"><TabsList class="caller-mark h-10"><TabsTrigger value="a">A</TabsTrigger></TabsList></Tabs>', replaced: 'h-9', kept: 'bg-muted' },
  { slot: 'tabs-trigger', template: '<Tabs default-value="a"><TabsList><TabsTrigger class="caller-mark px-4" value="a">A</TabsTrigger></TabsList></Tabs>', replaced: 'px-2', kept: 'data-[state=active]:bg-background' },
  { slot: 'tabs-content', template: '<Tabs default-value="a"><TabsContent class="caller-mark flex-none" value="a">x</TabsContent></Tabs>', replaced: 'flex-1', kept: 'outline-none' },
  { slot: 'select-trigger', template: '<Select><SelectTrigger class="caller-mark w-full"><SelectValue placeholder="p" /></SelectTrigger></Select>', replaced: 'w-fit', kept: 'border-input' },
  { slot: 'select-content', template: '<Select :open="true" model-value="a"><SelectTrigger><SelectValue /></SelectTrigger><SelectContent class="caller-mark min-w-40"><SelectItem value="a">A</SelectItem></SelectContent></Select>', replaced: 'min-w-[8rem]', kept: 'bg-popover' },
  { slot: 'select-item', template: '<Select :open="true" model-value="a"><SelectTrigger><SelectValue /></SelectTrigger><SelectContent><SelectItem class="caller-mark pl-4" value="a">A</SelectItem></SelectContent></Select>', replaced: 'pl-2', kept: 'pr-8' },
  { slot: 'dropdown-menu-content', template: '<DropdownMenu :open="true"><DropdownMenuTrigger>m</DropdownMenuTrigger><DropdownMenuContent class="caller-mark p-2"><DropdownMenuItem>i</DropdownMenuItem></DropdownMenuContent></DropdownMenu>', replaced: 'p-1', kept: 'bg-popover' },
  { slot: 'dropdown-menu-item', template: '<DropdownMenu :open="true"><DropdownMenuTrigger>m</DropdownMenuTrigger><DropdownMenuContent><DropdownMenuItem class="caller-mark px-4">i</DropdownMenuItem></DropdownMenuContent></DropdownMenu>', replaced: 'px-2', kept: 'rounded-sm' },
]

describe('UI primitives', () => {
  test.each(mergeCases)('"$slot" carries data-slot and merges the caller\'s class last', async ({ slot, template, replaced, kept }) => {
    await render(template)
    const classes = [...slotElement(slot).classList]
    expect(classes).toContain('caller-mark')
    expect(classes).not.toContain(replaced)
    if (kept) expect(classes).toContain(kept)
  })

  test('the trigger parts carry their data-slot', async () => {
    await render(`
      <div>
        <ContextMenu><ContextMenuTrigger><span>area</span></ContextMenuTrigger></ContextMenu>
        <DropdownMenu><DropdownMenuTrigger>m</DropdownMenuTrigger></DropdownMenu>
        <Select model-value="a"><SelectTrigger><SelectValue /></SelectTrigger></Select>
        <Switch />
      </div>`)
    for (const slot of ['context-menu-trigger', 'dropdown-menu-trigger', 'select-trigger', 'select-value', 'switch', 'switch-thumb']) {
      expect(slotElement(slot), slot).toBeTruthy()
    }
    expect(slotElement('select-trigger').dataset.size).toBe('default')
  })

  test('the context menu opens on a right click with its items, variants and insets', async () => {
    const selected: string[] = []
    await render(
      `<ContextMenu>
        <ContextMenuTrigger><div class="area">area</div></ContextMenuTrigger>
        <ContextMenuContent>
          <ContextMenuItem inset @select="selected.push('rename')">Rename</ContextMenuItem>
          <ContextMenuItem variant="destructive" @select="selected.push('delete')">Delete</ContextMenuItem>
        </ContextMenuContent>
      </ContextMenu>`,
      { selected },
    )
    slotElement('context-menu-trigger').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 5, clientY: 5 }))
    // The trigger waits a tick before it opens, so that a handler of the page can cancel the event first.
    await new Promise((resolve) => setTimeout(resolve, 0))
    await nextTick()
    const items = [...document.body.querySelectorAll<HTMLElement>('[data-slot="context-menu-item"]')]
    expect(slotElement('context-menu-content').classList).toContain('p-1')
    expect(items.map((item) => [item.dataset.variant, item.dataset.inset])).toEqual([
      ['default', ''],
      ['destructive', undefined],
    ])
    items[1]?.click()
    await nextTick()
    expect(selected).toEqual(['delete'])
  })

  test('Switch reports "update:modelValue" and shows its state', async () => {
    const enabled = ref(false)
    await render('<Switch v-model="enabled" />', { enabled })
    slotElement('switch').click()
    await nextTick()
    expect(enabled.value).toBe(true)
    expect(slotElement('switch').dataset.state).toBe('checked')
    expect(slotElement('switch-thumb').dataset.state).toBe('checked')
  })

  test.each([
    { name: 'Input', template: '<Input v-model="text" />', selector: 'input' },
    { name: 'Textarea', template: '<Textarea v-model="text" :rows="3" placeholder="p" />', selector: 'textarea' },
  ])('$name binds its value both ways', async ({ template, selector }) => {
    const text = ref('first')
    const host = await render(template, { text })
    const field = host.get<HTMLInputElement>(selector)
    expect(field.element.value).toBe('first')
    await field.setValue('second')
    expect(text.value).toBe('second')
    text.value = 'third'
    await nextTick()
    expect(field.element.value).toBe('third')
  })

  test('an unbound Input starts from defaultValue and keeps what is typed', async () => {
    const host = await render('<Input default-value="start" />')
    const field = host.get<HTMLInputElement>('input')
    expect(field.element.value).toBe('start')
    await field.setValue('typed')
    expect(field.element.value).toBe('typed')
  })

  test.each([
    { variant: undefined, present: ['bg-card', 'text-card-foreground'], absent: ['text-destructive'] },
    { variant: 'destructive', present: ['bg-card', 'text-destructive'], absent: ['text-card-foreground'] },
  ])('Alert variant $variant', async ({ variant, present, absent }) => {
    await render('<Alert :variant="variant"><AlertTitle>t</AlertTitle></Alert>', { variant })
    const alert = slotElement('alert')
    expect(alert.getAttribute('role')).toBe('alert')
    expect([...alert.classList]).toEqual(expect.arrayContaining(present))
    for (const name of absent) expect(alert.classList).not.toContain(name)
  })

  test('Sonner hosts the toaster with the popover colours and forwards its options', async () => {
    wrapper = mount(Sonner, { props: { richColors: true, closeButton: true, position: 'top-center', class: 'caller-mark' } })
    const toaster = wrapper.findComponent({ name: 'Toaster' })
    expect(toaster.props('richColors')).toBe(true)
    expect(toaster.props('closeButton')).toBe(true)
    expect(toaster.props('position')).toBe('top-center')
    expect(toaster.props('class')).toBe('toaster group caller-mark')
    expect(toaster.props('style')).toMatchObject({
      '--normal-bg': 'var(--popover)',
      '--normal-text': 'var(--popover-foreground)',
      '--normal-border': 'var(--border)',
    })
  })
})
