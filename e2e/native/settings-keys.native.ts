import { describe, expect, it } from 'vitest'
import { filesHolding, keyringSecret } from '../../tools/test-support/native/keyring'
import { useKeyringDesktop } from '../../tools/test-support/native/keyringDesktop'
import { waitFor } from '../../tools/test-support/native/processes'
import {
  chooseFromProviderMenu,
  clickElement,
  openSettingsTab,
  pressButton,
  selectedProviderKey,
  selectProvider,
  storedValue,
  waitForStoredValue,
  waitForToast,
} from './support/settingsPage'
import type { Session } from '../../tools/test-support/native/webdriver'

const KEY = `sk-e2e-${Date.now()}-7d1c9a4e2b`
const OTHER_KEY = `sk-e2e-${Date.now()}-other-5f3b8e1a`
const BACKSPACE = '\uE003'
const ENTER = '\uE007'

describe('a provider set up in the settings of the real program', () => {
  const desktop = useKeyringDesktop(KEY)


  async function addProvider(session: Session, name: string): Promise<string> {
    await pressButton(session, '添加供应商')
    await session.type('input[placeholder="例如：My OpenAI Service"]', name + ENTER)
    await waitForToast(session, `供应商 ${name} 添加成功`)
    return selectedProviderKey(session)
  }

  async function noFileHolds(...keys: string[]): Promise<void> {
    for (const key of keys) expect(await filesHolding(desktop.profile.folder, key)).toEqual([])
  }

  it('answers from the draft page, and keeps its key in the keyring only, through rename, restart, emptying and delete', async () => {
    desktop.emulator.script({ family: 'openai', kind: 'models', models: ['gpt-4o', 'gpt-4o-mini', 'o1-mini'], times: 3 })
    let session = await desktop.driver.newSession()
    let provider: string
    try {
      await session.waitForMountedPage()
      // A new user: the first start asks for a model, "去配置" opens the provider settings.
      await waitFor('the first-start question', async () => (await session.execute<boolean>(
        `return document.querySelector('[data-slot="dialog-content"]') !== null`)) || undefined)
      await pressButton(session, '去配置')
      await waitFor('the api tab', async () => ((await session.url()).endsWith('#/setting/api') ? true : undefined))

      provider = await addProvider(session, 'Emulator')
      await session.type('#provider-base-url', desktop.emulator.baseUrls.openai)
      await session.type('#provider-api-key', KEY + ENTER)
      await waitFor('the key in the keyring', async () => ((await keyringSecret(desktop.keyring, provider)) === KEY ? true : undefined))

      await pressButton(session, '获取全部模型')
      await waitForToast(session, '成功获取到 3 个模型')
      await pressButton(session, '一键添加全部')
      await waitForToast(session, '已成功添加 3 个模型')
      // Enabling the provider while no default is set makes it the default with its first model.
      await clickElement(session, '[role="switch"][aria-label="启用"]')
      await clickElement(session, '[role="switch"][aria-label="启用"]')
      await waitForStoredValue(session, 'config/defaultModelProvider', provider)
      expect(await storedValue(session, 'config/defaultModel')).toBe('gpt-4o')

      await chooseFromProviderMenu(session, provider, '重命名')
      await session.type('[data-slot="dialog-content"] input', `${BACKSPACE.repeat(8)}Renamed${ENTER}`)
      await waitForToast(session, '供应商已重命名为 Renamed')
      expect(await keyringSecret(desktop.keyring, provider)).toBe(KEY)

      // The new provider answers a question sent from the draft page.
      await pressButton(session, '返回')
      await waitFor('the draft page', async () => ((await session.url()).endsWith('#/') ? true : undefined))
      await session.type('.home-wide textarea', `What is a comet?${ENTER}`)
      await waitFor('the answer', async () => (await session.execute<boolean>(
        `return document.querySelector('.message-container[data-role="assistant"]')?.innerText.includes('Hello from the emulator.') === true`)) || undefined)
      expect(desktop.emulator.requests.find((request) => request.kind === 'chat')?.headers.authorization).toBe(`Bearer ${KEY}`)
      await noFileHolds(KEY)
    } finally {
      await session.end()
    }

    session = await desktop.driver.newSession()
    try {
      await session.waitForMountedPage()
      await openSettingsTab(session, 'api')
      await selectProvider(session, provider)
      const field = await session.execute<{ value: string; placeholder: string; type: string }>(
        `const field = document.querySelector('#provider-api-key'); return { value: field.value, placeholder: field.placeholder, type: field.type }`,
      )
      expect(field).toEqual({ value: '', placeholder: expect.stringMatching(/^已设置 sk-••••.{4}，输入新密钥以替换$/), type: 'password' })
      expect(await session.execute<boolean>('return document.documentElement.outerHTML.includes(arguments[0])', [KEY])).toBe(false)
      // The key came back from the keyring: the emulator accepts the listing.
      await pressButton(session, '获取全部模型')
      await waitForToast(session, '成功获取到 3 个模型')

      // A typed key replaces the stored one once it is confirmed; emptying the field deletes it.
      await session.type('#provider-api-key', 'x' + ENTER)
      await waitFor('the replaced key', async () => ((await keyringSecret(desktop.keyring, provider)) === 'x' ? true : undefined))
      await session.type('#provider-api-key', BACKSPACE + ENTER)
      await waitFor('the deleted key', async () => ((await keyringSecret(desktop.keyring, provider)) === null ? true : undefined))

      const other = await addProvider(session, 'Temporary')
      await session.type('#provider-api-key', OTHER_KEY + ENTER)
      await waitFor('the other key in the keyring', async () => ((await keyringSecret(desktop.keyring, other)) === OTHER_KEY ? true : undefined))
      await chooseFromProviderMenu(session, other, '删除供应商')
      await waitForToast(session, '供应商 Temporary 已删除')
      await waitFor('the other key gone', async () => ((await keyringSecret(desktop.keyring, other)) === null ? true : undefined))
    } finally {
      await session.end()
    }
    await noFileHolds(KEY, OTHER_KEY)
  })
})
