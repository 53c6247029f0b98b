// Test support: a Vue application with a fresh Pinia and the page's own routes in memory, in whose context the
// composables run as they would inside a component's set-up.
import { createApp, type App } from 'vue'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import { routes } from '@/router'

export interface TestApp {
  app: App
  pinia: Pinia
  router: Router
  /** Runs a composable as a component's set-up would. */
  use<T>(composable: () => T): T
}

export async function createTestApp(path = '/'): Promise<TestApp> {
  const pinia = createPinia()
  setActivePinia(pinia)
  const router = createRouter({ history: createMemoryHistory(), routes })
  const app = createApp({ render: () => null })
  app.use(pinia)
  app.use(router)
  await router.push(path)
  await router.isReady()
  return { app, pinia, router, use: (composable) => app.runWithContext(composable) }
}
