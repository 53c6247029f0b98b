import { createApp } from 'vue'
import { createPinia } from 'pinia'
import naive from 'naive-ui'
import { Toaster } from 'vue-sonner'
import './style.css'
import App from './App.vue'
import { createAppRouter } from './router'
import { startAnalytics } from './analytics'

const router = createAppRouter()
startAnalytics()

const app = createApp(App)
app.use(createPinia())
app.use(router)
app.use(naive)
app.component('Toaster', Toaster)
app.mount('#app')
