import { createApp } from 'vue'
import { createPinia } from 'pinia'
import { Toaster } from 'vue-sonner'
import './style.css'
import App from './App.vue'
import { createAppRouter } from './router'
import { startAnalytics } from './analytics'
import { afterFirstFrame } from './lib/afterFirstFrame'
import { applyInstalledBodyFontStack } from './lib/installedFontStack'
import { routeKeysTypedBeforeClick } from './lib/keysTypedBeforeClick'
import { readFirstScreenEarly } from './services/firstScreenChats'
import { messageDatabase } from './services/messageDatabase'

// First of all: the conversation list's database opens and reads while the rest of the page is set up.
const firstScreen = readFirstScreenEarly()

const router = createAppRouter()

// Before anything is laid out: the first screen then looks up only the fonts that this system has.
applyInstalledBodyFontStack()

// Before any field can take keys: keys that a click overtakes stay with the field they were typed into.
routeKeysTypedBeforeClick()

// The component library's parts are imported where they are used: registering all of them would carry
// the whole library into the page's script.
const app = createApp(App)
app.use(createPinia())
app.use(router)
app.component('Toaster', Toaster)
app.mount('#app')

// The analytics client and the indexing of stored messages (in slices that leave the page free, so that searches
// find it done) start right after the frame that shows the list's first rows: each takes storage and the page's
// thread for a while, and neither should hold those rows up.
void firstScreen.finally(() => {
  afterFirstFrame(startAnalytics)
  afterFirstFrame(() => messageDatabase.startSearchIndexing())
})
