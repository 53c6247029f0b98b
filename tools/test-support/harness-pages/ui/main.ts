// A test page that shows every primitive and both palettes with the page's own style sheet.
// It is built by the end-to-end test into a temporary folder and never ships.
import { createApp } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import '@/style.css'
import Harness from './Harness.vue'

const router = createRouter({
  history: createMemoryHistory(),
  routes: [{ path: '/:path(.*)*', component: { render: () => null } }],
})

createApp(Harness).use(router).mount('#app')
