// The failures that the user must act on, said in Chinese: what to check first, then the original text in
// brackets, which is what a bug report needs. Every such failure of the settings and the update cycle is
// worded here, so that the same cause reads the same wherever it shows. The native side's failures are told
// apart by the stable code beside their text, never by the words of the text.
import { shownText } from '@/services/contentPreview'

function originalText(cause: unknown): string {
  if (typeof cause === 'string') return cause
  const message = (cause as { message?: unknown } | null)?.message
  return typeof message === 'string' ? message : String(cause)
}

/** The advice, followed by the original text when there is one; cut to a length that a person reads. */
function withOriginal(advice: string, cause: unknown): string {
  const original = originalText(cause).trim()
  return shownText(original ? `${advice}（原始错误：${original}）` : advice)
}

/** The stable code of a native failure (see `BridgeError`), if it has one. */
export function failureCode(cause: unknown): string | undefined {
  const code = (cause as { code?: unknown } | null)?.code
  return typeof code === 'string' ? code : undefined
}

/** How deep the errors that a library wraps around the last attempt's error are followed. */
const DEEPEST_WRAPPED_ERROR = 3

/**
 * The HTTP status that the provider answered: the OpenAI library names it `status`, the AI SDK `statusCode`, and
 * after retries the SDK keeps the last attempt's error as `lastError`.
 */
function httpStatus(cause: unknown): number | undefined {
  let error = cause as { status?: unknown; statusCode?: unknown; lastError?: unknown } | null | undefined
  for (let depth = 0; error && typeof error === 'object' && depth < DEEPEST_WRAPPED_ERROR; depth += 1) {
    const status = error.status ?? error.statusCode
    if (typeof status === 'number') return status
    error = error.lastError as typeof error
  }
  return undefined
}

/**
 * A provider request that failed while listing models or testing the connection. Without an HTTP status
 * the request never reached a server that answered: the address or the network is at fault.
 */
export function providerRequestFailure(cause: unknown): string {
  const status = httpStatus(cause)
  let advice: string
  if (status === undefined) advice = '无法连接到服务地址，请检查 Base URL 是否正确、网络是否通畅'
  else if (status === 401 || status === 403) advice = 'API Key 无效或没有权限，请检查 API Key'
  else if (status === 404) advice = '服务地址上找不到所需的接口，请检查 Base URL（通常以 /v1 结尾）'
  else if (status === 429) advice = '请求过于频繁或额度已用完，请稍后再试或检查账户额度'
  else if (status >= 500) advice = '服务端暂时出错，请稍后再试'
  else advice = '服务拒绝了请求，请检查 Base URL 和 API Key'
  return withOriginal(advice, cause)
}

/** How far an answer had come when its request failed. */
export interface AnswerStage {
  /** The provider had begun to answer (a successful status and a body) before the failure. */
  began: boolean
  /** Some of the answer had arrived and is shown. */
  partial: boolean
}

/**
 * A chat request that failed. Before the provider began to answer it is worded as in the settings; after that
 * the connection broke or the provider reported an error mid-stream, and what is shown is only part of an answer.
 */
export function answerRequestFailure(cause: unknown, stage: AnswerStage): string {
  if (!stage.began || httpStatus(cause) !== undefined) return providerRequestFailure(cause)
  const advice = stage.partial
    ? '回答中途中断（连接断开或服务出错），上面显示的回答不完整，可重新生成'
    : '回答中途中断（连接断开或服务出错），没有收到回答内容，请重试'
  return withOriginal(advice, cause)
}

// The global-shortcut plug-in's failures, by their code.
const SHORTCUT_ADVICE: ReadonlyMap<string, string> = new Map([
  ['shortcut-taken', '该快捷键已被其他程序占用，请关闭占用它的程序，或换一个快捷键'],
  ['shortcut-registered', '该快捷键已经注册过，请换一个快捷键'],
  ['shortcut-key-missing', '当前键盘上没有该快捷键的按键，请换一个快捷键'],
  ['shortcut-no-display', '当前桌面环境不支持全局快捷键（需要 X11 显示）'],
  ['shortcut-invalid', '无法识别该快捷键，请重新录制'],
])

/** A global shortcut that could not be registered. */
export function shortcutFailure(cause: unknown): string {
  return withOriginal(SHORTCUT_ADVICE.get(failureCode(cause) ?? '') ?? '全局快捷键设置失败，请稍后重试', cause)
}

/** The code of an update package refused for its signature: that version is never tried again. */
export const UPDATE_SIGNATURE_FAILURE = 'update-signature'

// The updater's install failures, by their code.
const INSTALL_ADVICE: ReadonlyMap<string, string> = new Map([
  ['update-no-permission', '程序所在的文件夹没有写入权限，请以有权限的用户运行本程序，或下载新版本手动安装'],
  ['update-disk-full', '磁盘空间不足，请清理磁盘后重试'],
])

/** An update that was downloaded but could not be installed; it stays waiting, so "升级" tries again. */
export function updateInstallFailure(version: string, cause: unknown): string {
  const reason = INSTALL_ADVICE.get(failureCode(cause) ?? '') ?? '请稍后重试，或下载新版本手动安装'
  return withOriginal(`无法安装新版本 ${version}：${reason}。可再次点击“升级”重试`, cause)
}

/** The global shortcuts that could not be released. */
export function shortcutReleaseFailure(cause: unknown): string {
  return withOriginal('取消全局快捷键失败，请稍后重试', cause)
}

/** An upgrade that did not get as far as the new version running (its restart failed, say). */
export function upgradeIncomplete(cause: unknown): string {
  return withOriginal('升级未完成，请重新启动程序', cause)
}
