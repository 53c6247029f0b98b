import { describe, expect, it } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { routes } from './router'

describe('routes', () => {
  it.each(['/nowhere', '/chat', '/chat/', '/a/b/c?x=1'])('sends the unknown address %s to the draft page', async (path) => {
    const router = createRouter({ history: createMemoryHistory(), routes })
    await router.push(path)
    expect(router.currentRoute.value.name).toBe('Layout')
  })
})
