import { mount } from '@vue/test-utils'
import { describe, expect, test } from 'vitest'
import { Button, buttonVariants } from '.'

function classesOf(props: Record<string, unknown>): string[] {
  return mount(Button, { props, slots: { default: 'Go' } }).get('[data-slot="button"]').classes()
}

describe('Button', () => {
  test('renders a button with the default variant and size', () => {
    const wrapper = mount(Button, { slots: { default: 'Go' } })
    const button = wrapper.get('button')
    expect(button.attributes('data-slot')).toBe('button')
    expect(button.classes()).toEqual(expect.arrayContaining(['bg-primary', 'text-primary-foreground', 'h-9', 'px-4']))
  })

  test.each([
    { variant: 'destructive', present: ['bg-destructive', 'text-white'], absent: ['bg-primary'] },
    { variant: 'outline', present: ['border', 'bg-background', 'dark:bg-input/30'], absent: ['bg-primary'] },
    { variant: 'secondary', present: ['bg-secondary', 'text-secondary-foreground'], absent: ['bg-primary'] },
    { variant: 'ghost', present: ['hover:bg-accent'], absent: ['bg-primary', 'shadow-xs'] },
    { variant: 'link', present: ['text-primary', 'underline-offset-4'], absent: ['bg-primary'] },
  ])('variant "$variant"', ({ variant, present, absent }) => {
    const classes = classesOf({ variant })
    expect(classes).toEqual(expect.arrayContaining(present))
    for (const name of absent) expect(classes).not.toContain(name)
  })

  test.each([
    { size: 'sm', present: ['h-8', 'px-3', 'gap-1.5'], absent: ['h-9', 'px-4'] },
    { size: 'lg', present: ['h-10', 'px-6'], absent: ['h-9', 'px-4'] },
    { size: 'icon', present: ['size-9'], absent: ['h-9', 'px-4'] },
  ])('size "$size"', ({ size, present, absent }) => {
    const classes = classesOf({ size })
    expect(classes).toEqual(expect.arrayContaining(present))
    for (const name of absent) expect(classes).not.toContain(name)
  })

  test("the caller's class wins over a base class of the same kind", () => {
    const classes = classesOf({ class: 'px-2 bg-transparent' })
    expect(classes).toContain('px-2')
    expect(classes).not.toContain('px-4')
    expect(classes).toContain('bg-transparent')
    expect(classes).not.toContain('bg-primary')
    expect(classes.at(-1)).toBe('bg-transparent')
  })

  test('asChild styles the child element instead of a button', () => {
    const wrapper = mount(Button, { props: { asChild: true }, slots: { default: '<a href="#/setting/api">Settings</a>' } })
    const link = wrapper.get('a')
    expect(wrapper.find('button').exists()).toBe(false)
    expect(link.attributes('data-slot')).toBe('button')
    expect(link.classes()).toContain('bg-primary')
  })

  test('forwards clicks and the disabled attribute', async () => {
    const wrapper = mount(Button, { props: { disabled: true }, slots: { default: 'Go' } })
    expect(wrapper.get('button').attributes('disabled')).toBeDefined()
    const enabled = mount(Button, { slots: { default: 'Go' } })
    await enabled.get('button').trigger('click')
    expect(enabled.emitted('click')).toHaveLength(1)
  })

  test('buttonVariants gives one class text for other elements', () => {
    expect(buttonVariants({ variant: 'ghost', size: 'icon' })).toContain('size-9')
  })
})
