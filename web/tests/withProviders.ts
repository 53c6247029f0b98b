// Test helpers for views and composables that need the component library's message provider.
import { mount, type VueWrapper } from '@vue/test-utils'
import { NMessageProvider } from 'naive-ui'
import { defineComponent, h, nextTick, type Component, type Plugin } from 'vue'

// Toasts stay until the test ends: the library never clears a toast's hiding timer, and one still pending when
// the test file's window is torn down fails the run on a busy machine.
const messageProvider = { duration: 0 }

export interface Mounted<T> {
  value: T
  wrapper: VueWrapper
}

/** Runs a composable inside a component under a message provider; unmounting the wrapper ends its scope. */
export function mountComposable<T>(setup: () => T, plugins: Plugin[] = []): Mounted<T> {
  let value: T | undefined
  const Probe = defineComponent({
    setup() {
      value = setup()
      return () => h('div')
    },
  })
  const wrapper = mount(
    defineComponent({ render: () => h(NMessageProvider, messageProvider, { default: () => h(Probe) }) }),
    { global: { plugins }, attachTo: document.body },
  )
  return { value: value as T, wrapper }
}

/** Mounts a view under a message provider, attached to the document so that focus and teleports work. */
export function mountWithProviders(view: Component, plugins: Plugin[] = []): VueWrapper {
  return mount(defineComponent({ render: () => h(NMessageProvider, messageProvider, { default: () => h(view) }) }), {
    global: { plugins },
    attachTo: document.body,
  })
}

/** The texts of the message toasts shown so far. */
export function toastTexts(): string[] {
  return [...document.body.querySelectorAll('.n-message__content')].map((node) => node.textContent ?? '')
}

/** Lets promises, timers of 0 ms and the next render run. */
export async function flush(): Promise<void> {
  for (let round = 0; round < 3; round += 1) {
    await new Promise((resolve) => setTimeout(resolve, 0))
    await nextTick()
  }
}
