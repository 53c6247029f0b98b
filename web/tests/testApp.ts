// Test support: a Vue application with a fresh Pinia and the page's own routes in memory, in whose context the
// composables run as they would inside a component's set-up.
import { createApp, defineComponent, type App } from 'vue'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { createMemoryHistory, createRouter, type RouteRecordRaw, type Router } from 'vue-router'
import { routes } from '@/router'

export interface TestApp {
  app: App
  pinia: Pinia
  router: Router
  /** Runs a composable as a component's set-up would. */
  use<T>(composable: () => T): T
}

// The composables need the addresses and names of the routes, not the pages behind them; loading the pages
// (the settings chunk above all) would only slow every test down.
const EmptyPage = defineComponent({ render: () => null })
const pagelessRoutes = routes.map((route) =>
  'component' in route && route.component ? { ...route, component: EmptyPage } : route,
) as RouteRecordRaw[]

export async function createTestApp(path = '/'): Promise<TestApp> {
  const pinia = createPinia()
  setActivePinia(pinia)
  const router = createRouter({ history: createMemoryHistory(), routes: pagelessRoutes })
  const app = createApp({ render: () => null })
  app.use(pinia)
  app.use(router)
  await router.push(path)
  await router.isReady()
  return { app, pinia, router, use: (composable) => app.runWithContext(composable) }
}
