// A test-only page that puts the data layer within reach of Playwright's page.evaluate. It is built on its own
// (see build.ts) and never becomes part of the product's bundle.
import Dexie from 'dexie'
import { createPinia } from 'pinia'
import { chatDatabase } from '@/services/chatDatabase'
import { ChatDataService } from '@/services/chatDataService'
import { imageDatabase } from '@/services/imageDatabase'
import { ImageDataService } from '@/services/imageDataService'
import { messageDatabase } from '@/services/messageDatabase'
import { MessageDataService } from '@/services/messageDataService'
import { useSettingStore } from '@/stores/setting'

const pinia = createPinia()

const harness = {
  Dexie,
  chatDatabase,
  messageDatabase,
  imageDatabase,
  chats: ChatDataService.getInstance(),
  messages: MessageDataService.getInstance(),
  images: ImageDataService.getInstance(),
  settings: () => useSettingStore(pinia),
}

export type DataHarness = typeof harness

declare global {
  interface Window {
    dataHarness: DataHarness
  }
}

window.dataHarness = harness
