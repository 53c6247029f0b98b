import { createRouter, createWebHashHistory, type Router, type RouteRecordRaw } from 'vue-router'
import ChatPage from './components/ChatPage.vue'

export const routes: RouteRecordRaw[] = [
  { path: '/', name: 'Layout', component: ChatPage },
  { path: '/chat/:uuid', name: 'Chat', component: ChatPage },
  { path: '/setting', redirect: '/setting/api' },
  // The settings page is a chunk of its own, fetched the first time the route is entered.
  { path: '/setting/:tab', name: 'Setting', component: () => import('./settings/SettingPage.vue') },
  // An address that matches nothing would leave an empty window with no way on; the draft page is the way in.
  { path: '/:unknown(.*)*', redirect: '/' },
]

export function createAppRouter(): Router {
  return createRouter({ history: createWebHashHistory(), routes })
}
