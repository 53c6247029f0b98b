import { waitFor } from './processes'
import type { Session } from './webdriver'

/** Clicks the element, as the page's own click handlers see a click. */
export async function clickElement(session: Session, selector: string): Promise<void> {
  const clicked = await session.execute<boolean>(
    'const element = document.querySelector(arguments[0]); element?.click(); return Boolean(element)',
    [selector],
  )
  if (!clicked) throw new Error(`no element ${selector}`)
}

/** Clicks the page's button with this text, as the page's own click handlers see a click. */
export async function pressButton(session: Session, text: string): Promise<void> {
  const pressed = await session.execute<boolean>(
    `const button = [...document.querySelectorAll('button')].find((candidate) => candidate.textContent.trim() === arguments[0]);
     button?.click();
     return Boolean(button)`,
    [text],
  )
  if (!pressed) throw new Error(`no button "${text}"`)
}

export function waitForToast(session: Session, text: string): Promise<true> {
  return waitFor(`the toast "${text}"`, async () =>
    (await session.execute<boolean>(
      `return [...document.querySelectorAll('[data-sonner-toast]')].some((toast) => toast.textContent.includes(arguments[0]))`,
      [text],
    ))
      ? true
      : undefined,
  )
}

/** Shows a settings tab, as the tab bar does. */
export async function openSettingsTab(session: Session, tab: string): Promise<void> {
  await session.execute('location.hash = arguments[0]', [`#/setting/${tab}`])
  await waitFor(`the settings tab ${tab}`, async () =>
    (await session.execute<boolean>(`return document.querySelector('[data-page="setting"]')?.dataset.tab === arguments[0]`, [tab]))
      ? true
      : undefined,
  )
}

/** The first start asks for a model; the answer "稍后配置" closes the question. */
export async function closeFirstStartQuestion(session: Session): Promise<void> {
  await waitFor('the first-start question', async () =>
    (await session.execute<boolean>(`return document.querySelector('[data-slot="dialog-content"]') !== null`)) ? true : undefined,
  )
  await pressButton(session, '稍后配置')
}

/** Opens a provider row's context menu, as a right click does, and chooses one of its items. */
export async function chooseFromProviderMenu(session: Session, providerKey: string, item: string): Promise<void> {
  await session.execute(
    `document.querySelector('[data-provider-key="' + arguments[0] + '"]')
       .dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 60, clientY: 200 }))`,
    [providerKey],
  )
  await waitFor(`the menu item "${item}"`, async () =>
    (await session.execute<boolean>(
      `const entry = [...document.querySelectorAll('[data-slot="context-menu-item"]')].find((element) => element.textContent.includes(arguments[0]));
       entry?.click();
       return Boolean(entry)`,
      [item],
    ))
      ? true
      : undefined,
  )
}

export function storedValue(session: Session, key: string): Promise<string | null> {
  return session.execute<string | null>('return localStorage.getItem(arguments[0])', [key])
}

export async function waitForStoredValue(session: Session, key: string, value: string): Promise<void> {
  await waitFor(`${key} = ${value}`, async () => ((await storedValue(session, key)) === value ? true : undefined))
}

/** The key of the provider row that the form edits now. */
export function selectedProviderKey(session: Session): Promise<string> {
  return session.execute<string>(`return document.querySelector('.provider-item-selected').dataset.providerKey`)
}

/** Shows a provider in the form, as a click on its row does. */
export async function selectProvider(session: Session, providerKey: string): Promise<void> {
  await session.execute(`document.querySelector('[data-provider-key="' + arguments[0] + '"]').click()`, [providerKey])
  await waitFor(`the provider ${providerKey}`, async () => ((await selectedProviderKey(session)) === providerKey ? true : undefined))
}

/**
 * Sets up a custom provider as the settings page stores one (its key still in clear, which the page moves into the
 * keyring at start), makes it the default with the model "gpt-4o", stores the other values given, and reloads.
 */
export async function seedCustomProvider(
  session: Session,
  provider: { key: string; baseUrl: string; apiKey: string },
  values: Record<string, string> = {},
): Promise<void> {
  await session.execute(
    `const [key, baseUrl, apiKey, values] = arguments
     const provider = { key, origin: 'custom', displayName: 'Emulator', apiKey, baseUrl, showApiKey: true, showBaseUrl: true,
       showDelete: true, isActive: true, selectedModels: ['gpt-4o'], providerModels: [] }
     localStorage.setItem('config/providerList', JSON.stringify({ [key]: provider }))
     localStorage.setItem('config/defaultModel', 'gpt-4o')
     localStorage.setItem('config/defaultModelProvider', key)
     for (const [name, value] of Object.entries(values)) localStorage.setItem(name, value)
     location.reload()`,
    [provider.key, provider.baseUrl, provider.apiKey, values],
  )
}
