import { describe, expect, it } from 'vitest'
import { BridgeError } from '@/bridge/invoke'
import { SHOWN_TEXT_LIMIT } from '@/services/contentPreview'
import { shortcutFailure, updateInstallFailure } from './failureAdvice'

const HELD = '该快捷键已被其他程序占用，请关闭占用它的程序，或换一个快捷键'

describe('native failures are worded by their code, never by the words of their text', () => {
  it.each([
    ['shortcut-taken', 'The shortcut Alt+Space is already in use by another program.', HELD],
    // X servers report some grabs held elsewhere with other errors; the text is not what decides.
    ['shortcut-taken', 'The shortcut Alt+Space could not be registered (X error 2).', HELD],
    ['shortcut-registered', 'The shortcut Alt+Space is already registered.', '该快捷键已经注册过，请换一个快捷键'],
    ['shortcut-key-missing', 'The shortcut Alt+F20 cannot be registered: its key is not on this keyboard.', '当前键盘上没有该快捷键的按键，请换一个快捷键'],
    ['shortcut-no-display', 'Global shortcuts need an X11 display, and none is open.', '当前桌面环境不支持全局快捷键（需要 X11 显示）'],
    ['shortcut-invalid', 'The shortcut "Ctrl+Banana" has an unknown part: "Banana".', '无法识别该快捷键，请重新录制'],
    ['shortcut-unknown-to-this-page', 'The shortcut Alt+Space is already in use by another program.', '全局快捷键设置失败，请稍后重试'],
    ['constructor', 'x', '全局快捷键设置失败，请稍后重试'],
  ])('%s: %s', (code, text, advice) => {
    expect(shortcutFailure(new BridgeError(text, code))).toBe(`${advice}（原始错误：${text}）`)
  })

  it('gives the general advice to a plain text, whatever it says', () => {
    expect(shortcutFailure('The shortcut Alt+Space is already in use by another program.')).toMatch(/^全局快捷键设置失败，请稍后重试（/)
  })

  it.each([
    ['update-no-permission', '无法安装新版本 9.9.9：程序所在的文件夹没有写入权限，请以有权限的用户运行本程序，或下载新版本手动安装。可再次点击“升级”重试'],
    ['update-disk-full', '无法安装新版本 9.9.9：磁盘空间不足，请清理磁盘后重试。可再次点击“升级”重试'],
    ['', '无法安装新版本 9.9.9：请稍后重试，或下载新版本手动安装。可再次点击“升级”重试'],
  ])('an install that failed with code "%s"', (code, advice) => {
    const cause = code ? new BridgeError('Could not install the update: Permission denied', code) : 'Could not install the update: Permission denied'
    expect(updateInstallFailure('9.9.9', cause)).toBe(`${advice}（原始错误：Could not install the update: Permission denied）`)
  })
})

describe('advice with a huge original text', () => {
  it('is cut to a length a person reads, never inside a surrogate pair', () => {
    const huge = '😀'.repeat(600_000)
    const shown = shortcutFailure(new BridgeError(huge, 'shortcut-taken'))
    expect(shown.length).toBeLessThanOrEqual(SHOWN_TEXT_LIMIT + 3)
    expect(shown.startsWith(HELD)).toBe(true)
    expect(shown.endsWith('😀...')).toBe(true)
    expect(updateInstallFailure('9.9.9-' + 'x'.repeat(200_000), 'no room').length).toBeLessThanOrEqual(SHOWN_TEXT_LIMIT + 3)
  })
})
