import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, test } from 'vitest'
import { defineComponent, nextTick } from 'vue'
import { LazyTooltip, Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from '.'

let wrapper: VueWrapper | undefined

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

function mountTooltip(providerProps: Record<string, unknown>) {
  const Host = defineComponent({
    components: { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger },
    setup: () => ({ providerProps }),
    template: `
      <TooltipProvider v-bind="providerProps">
        <Tooltip>
          <TooltipTrigger as-child><button type="button">trigger</button></TooltipTrigger>
          <TooltipContent class="max-w-40">Hint</TooltipContent>
        </Tooltip>
      </TooltipProvider>`,
  })
  wrapper = mount(Host, { attachTo: document.body })
  return wrapper
}

async function hoverAndWait(host: VueWrapper, milliseconds: number): Promise<HTMLElement | null> {
  const trigger = host.get('button').element
  trigger.dispatchEvent(new PointerEvent('pointermove', { pointerType: 'mouse', bubbles: true }))
  await new Promise((resolve) => setTimeout(resolve, milliseconds))
  await nextTick()
  return document.body.querySelector<HTMLElement>('[data-slot="tooltip-content"]')
}

describe('Tooltip', () => {
  test('inside a TooltipProvider it opens at once on hover', async () => {
    const host = mountTooltip({})
    expect(host.get('button').attributes('data-slot')).toBe('tooltip-trigger')
    const content = await hoverAndWait(host, 5)
    expect(content?.textContent).toContain('Hint')
    expect(content?.classList).toContain('bg-primary')
    expect(content?.classList).toContain('max-w-40')
    expect(content?.querySelector('svg')?.classList).toContain('rotate-45')
  })

  test('a caller that asks for a delay still gets one', async () => {
    const host = mountTooltip({ delayDuration: 700 })
    expect(await hoverAndWait(host, 50)).toBeNull()
  })
})

describe('LazyTooltip', () => {
  function mountLazy() {
    const Host = defineComponent({
      components: { LazyTooltip },
      template: `<LazyTooltip text="Hint" side="bottom"><button type="button" aria-label="act">act</button></LazyTooltip>`,
    })
    wrapper = mount(Host, { attachTo: document.body })
    return wrapper
  }
  const content = () => document.body.querySelector<HTMLElement>('[data-slot="tooltip-content"]')

  test('draws only its trigger until first use', () => {
    const host = mountLazy()
    expect(host.html()).toBe('<button type="button" aria-label="act">act</button>')
    expect(content()).toBeNull()
  })

  test.each([
    { cause: 'pointer', arm: (button: HTMLElement) => button.dispatchEvent(new PointerEvent('pointerenter', { pointerType: 'mouse' })) },
    { cause: 'focus', arm: (button: HTMLElement) => button.focus() },
  ])('opens on the first $cause, the trigger keeping the focus it had', async ({ cause, arm }) => {
    const host = mountLazy()
    arm(host.get('button').element)
    await nextTick()
    await nextTick()
    const button = host.get('button').element
    expect(button.getAttribute('data-slot')).toBe('tooltip-trigger')
    expect(content()?.textContent).toContain('Hint')
    expect(content()?.getAttribute('data-side')).toBe('bottom')
    expect(document.activeElement === button).toBe(cause === 'focus')
  })
})
