import { mkdtemp, readFile, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startProviderEmulator, type ProviderEmulator } from '../../tools/provider-emulator/index.mjs'
import { startVirtualDisplay, type VirtualDisplay } from '../../tools/test-support/native/display'
import { startKeyring, type Keyring } from '../../tools/test-support/native/keyring'
import { invoke } from '../../tools/test-support/native/page'
import { waitFor } from '../../tools/test-support/native/processes'
import { findProgramWindow, makeProfile, type Profile } from '../../tools/test-support/native/program'
import { saveThroughDialog } from './support/windows'
import { WebDriver, type Session } from '../../tools/test-support/native/webdriver'

const PROVIDER_KEY = 'custom_Emulator_00000000-0000-4000-8000-000000000001'
const API_KEY = 'sk-emulator-secret-0123456789'
const QUESTION = 'How do I brew tea?'
const ANSWER = ['Warm the pot. ', 'Steep for three minutes.']

describe('the exports of the real program', () => {
  let screen: VirtualDisplay
  let profile: Profile
  let keyring: Keyring
  let emulator: ProviderEmulator
  let driver: WebDriver
  let session: Session
  let folder: string

  beforeAll(async () => {
    screen = await startVirtualDisplay()
    profile = await makeProfile()
    keyring = await startKeyring()
    emulator = await startProviderEmulator({ apiKey: API_KEY })
    folder = await mkdtemp(join(tmpdir(), 'paldrix-exports-'))
    driver = await WebDriver.start(
      profile.environment(screen.display, { GTK_USE_PORTAL: '0', GDK_BACKEND: 'x11', DBUS_SESSION_BUS_ADDRESS: keyring.address }),
    )
    session = await driver.newSession()
    await session.waitForMountedPage()
    await findProgramWindow(screen.display)

    // A custom provider at the emulator, its key in the keyring, then one exchange through the page's own views.
    const provider = {
      key: PROVIDER_KEY,
      origin: 'custom',
      displayName: 'Emulator',
      baseUrl: emulator.baseUrls.openai,
      showApiKey: true,
      showBaseUrl: true,
      showDelete: true,
      isActive: true,
      selectedModels: ['gpt-4o'],
      providerModels: [],
    }
    expect(await invoke(session, 'plugin:key-storage|store', { provider: PROVIDER_KEY, key: API_KEY })).toEqual({ ok: true, value: null })
    await session.execute(
      `localStorage.setItem('config/providerList', arguments[0]);
       localStorage.setItem('config/defaultModel', 'gpt-4o');
       localStorage.setItem('config/defaultModelProvider', arguments[1]);
       location.reload()`,
      [JSON.stringify({ [PROVIDER_KEY]: provider }), PROVIDER_KEY],
    )
    await session.waitForMountedPage()
    emulator.script({ family: 'openai', pieces: ANSWER })
    await waitFor('the message box', async () => (await session.execute<boolean>('return Boolean(document.querySelector(".editarea-input-container-border textarea"))')) || undefined)
    await session.execute(
      `const box = document.querySelector('.editarea-input-container-border textarea');
       box.value = arguments[0];
       box.dispatchEvent(new Event('input', { bubbles: true }));`,
      [QUESTION],
    )
    await session.execute('document.querySelector(".editarea-send-btn").click()')
    await waitFor('the answer', async () =>
      (await session.execute<string>('return document.body.innerText')).includes(ANSWER.join('').trim()) ? true : undefined,
    )
    // Two starts of the program and a whole exchange.
  }, 180_000)

  afterAll(async () => {
    await session?.end().catch(() => undefined)
    await driver?.stop()
    await emulator?.close()
    await keyring?.stop()
    await screen?.stop()
    await profile?.remove()
    if (folder) await rm(folder, { recursive: true, force: true })
  })

  /** The page's default local date-and-time text of a time. */
  const localTime = (time: number) => session.execute<string>('return new Date(arguments[0]).toLocaleString()', [time])

  /** The stored conversation, read from the page's own database. */
  function storedConversation(): Promise<{ id: string; time: number }> {
    return session.executeAsync(
      `const done = arguments[arguments.length - 1];
       const opening = indexedDB.open('ChatDatabase');
       opening.onsuccess = () => {
         const reading = opening.result.transaction('chats').objectStore('chats').getAll();
         reading.onsuccess = () => { const [chat] = reading.result; opening.result.close(); done({ id: chat.id, time: chat.time }) };
       };`,
    )
  }

  /** Starts an export by a script click, chooses the path in the save dialog, and answers the written text. */
  async function exportTo(click: string, name: string): Promise<string> {
    const path = join(folder, name)
    await saveThroughDialog(screen.display, () => session.execute(click), path)
    return waitFor(`the file ${name}`, async () => readFile(path, 'utf8').catch(() => undefined))
  }

  /** The export time the file states, checked to be a local date-and-time text of the last minute. */
  function exportTime(text: string): string {
    const stated = /^\*\*导出时间:\*\* (.+)$/m.exec(text)?.[1] ?? ''
    expect(Math.abs(Date.now() - Date.parse(stated))).toBeLessThan(60_000)
    return stated
  }

  it('writes one conversation from the conversation list menu', async () => {
    const chat = await storedConversation()
    await session.execute(
      `const row = document.querySelector('[data-chat-id="' + arguments[0] + '"]');
       const box = row.getBoundingClientRect();
       row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: box.left + 5, clientY: box.top + 5 }));`,
      [chat.id],
    )
    await waitFor('the menu', async () => (await session.execute<boolean>('return [...document.querySelectorAll(\'[role="menuitem"]\')].some((item) => item.textContent.includes("导出对话"))')) || undefined)
    const text = await exportTo(
      '[...document.querySelectorAll(\'[role="menuitem"]\')].find((item) => item.textContent.includes("导出对话")).click()',
      'conversation.md',
    )
    expect(text).toBe(
      `# ${QUESTION}\n\n**创建时间:** ${await localTime(chat.time)}\n**消息数量:** 2\n\n---\n\n` +
        `## 用户\n\n${QUESTION}\n\n---\n\n## 助手\n\n${ANSWER.join('')}\n\n`,
    )
  })

  describe('from the data tab', () => {
    beforeAll(async () => {
      await session.execute('location.hash = "#/setting/data"')
      await waitFor('the data tab', async () => (await session.execute<boolean>('return Boolean(document.querySelector(\'[data-export="allData"] button\'))')) || undefined)
    })

    /** Every provider of the store, presets first, under headings of the given level. */
    function providerRows(heading: string): string {
      const rows: Array<[string, string, boolean]> = [
        ['DeepSeek', 'https://api.deepseek.com/v1', false],
        ['OpenAI', 'https://api.openai.com/v1', false],
        // The local Ollama preset comes with a stand-in key of its own.
        ['Ollama', 'http://127.0.0.1:11434/api', true],
        ['Google Generative', 'https://generativelanguage.googleapis.com/v1beta', false],
        ['Anthropic', 'https://api.anthropic.com/v1', false],
        ['OpenRouter', 'https://openrouter.ai/api/v1', false],
        ['Emulator', emulator.baseUrls.openai, true],
      ]
      return rows
        .map(([name, baseUrl, keySet], index) =>
          `${heading} ${index + 1}. ${name}\n\n- **名称:** ${name}\n- **Base URL:** ${baseUrl}\n- **API Key:** ${keySet ? '已设置' : '未设置'}\n\n`)
        .join('')
    }

    const click = (kind: string) => `document.querySelector('[data-export="${kind}"] button').click()`

    it('writes the model configuration with no key in it', async () => {
      const text = await exportTo(click('modelConfig'), 'models.md')
      expect(text).not.toContain(API_KEY)
      expect(text).toBe(
        `# 模型配置导出\n\n**导出时间:** ${exportTime(text)}\n**版本:** 1.0.0\n**类型:** 模型配置\n\n---\n\n## 模型提供商配置\n\n` +
          providerRows('###'),
      )
    })

    it('writes the conversation history', async () => {
      const chat = await storedConversation()
      const text = await exportTo(click('chatHistory'), 'history.md')
      expect(text).toBe(
        `# 会话历史记录导出\n\n**导出时间:** ${exportTime(text)}\n**版本:** 1.0.0\n**类型:** 会话历史记录\n**会话数量:** 1\n\n---\n\n` +
          `## 会话 1: ${QUESTION}\n\n**创建时间:** ${await localTime(chat.time)}\n**消息数量:** 2\n\n### 对话内容\n\n` +
          `#### 用户\n\n${QUESTION}\n\n#### 助手\n\n${ANSWER.join('')}\n\n`,
      )
    })

    it('writes all data, the key again left out', async () => {
      const chat = await storedConversation()
      const text = await exportTo(click('allData'), 'everything.md')
      expect(text).not.toContain(API_KEY)
      expect(text).toBe(
        `# 完整数据导出\n\n**导出时间:** ${exportTime(text)}\n**版本:** 1.0.0\n**类型:** 完整数据\n\n---\n\n# 模型配置\n\n` +
          providerRows('##') +
          `---\n\n# 会话历史记录\n\n**会话数量:** 1\n\n## 会话 1: ${QUESTION}\n\n**创建时间:** ${await localTime(chat.time)}\n**消息数量:** 2\n\n` +
          `### 对话内容\n\n#### 用户\n\n${QUESTION}\n\n#### 助手\n\n${ANSWER.join('')}\n\n`,
      )
    })
  })
})
