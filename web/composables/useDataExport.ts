import { reactive } from 'vue'
import { toast } from 'vue-sonner'
import { useModelStore } from '@/stores/model'
import { useChat } from '@/composables/useChat'
import {
  allDataMarkdown,
  chatHistoryMarkdown,
  fileNameDate,
  formatLocalDateTime,
  modelConfigMarkdown,
  type ExportedChat,
  type ProviderRow,
} from '@/services/markdownExport'
import { saveMarkdownFile } from '@/services/markdownFileService'

export type DataExportKind = 'modelConfig' | 'chatHistory' | 'allData'

export interface ChatHistoryResult {
  success: boolean
  data?: ExportedChat[]
  error?: string
}

export interface UseDataExportOptions {
  /** Every conversation with its messages, newest updated first; `useChat`'s by default. */
  exportChatHistory?: () => Promise<ChatHistoryResult>
  /** The clock of the export time and of the date in the file names; the real one by default. */
  now?: () => Date
}

interface ExportTexts {
  fileStem: string
  success: string
  failure: string
  /** The console line of a failure; the all-data export logs none. */
  log?: string
}

const EXPORT_TEXTS: Record<DataExportKind, ExportTexts> = {
  modelConfig: { fileStem: '模型配置', success: '模型配置导出成功', failure: '导出模型配置失败', log: '导出模型配置失败:' },
  chatHistory: {
    fileStem: '会话历史记录',
    success: '会话历史记录导出成功',
    failure: '导出会话历史记录失败',
    log: '导出会话历史记录失败:',
  },
  allData: { fileStem: '完整数据导出', success: '完整数据导出成功', failure: '导出所有数据失败' },
}

/**
 * The settings page's three Markdown exports. Each builds its text, asks for a path in the native save dialog and
 * writes it there, then says how it went; a cancelled dialog writes nothing and says nothing. While an export runs
 * its busy flag is set and a second request for it does nothing.
 */
export function useDataExport(options: UseDataExportOptions = {}) {
  const now = options.now ?? (() => new Date())
  const loadChatHistory: () => Promise<ChatHistoryResult> = options.exportChatHistory ?? useChat().exportChatHistory
  const modelStore = useModelStore()
  const busy = reactive<Record<DataExportKind, boolean>>({ modelConfig: false, chatHistory: false, allData: false })

  // Whether a provider has a key is all an export may know of it.
  function providerRows(): ProviderRow[] {
    return modelStore.providerList.map((record) => ({
      displayName: record.displayName,
      baseUrl: record.baseUrl,
      hasApiKey: Boolean(record.apiKey),
    }))
  }

  async function conversations(): Promise<ExportedChat[]> {
    const result = await loadChatHistory()
    if (!result.success || !result.data) throw new Error(result.error || '导出失败')
    return result.data
  }

  const builders: Record<DataExportKind, (exportTime: string) => Promise<string>> = {
    modelConfig: async (exportTime) => modelConfigMarkdown(providerRows(), exportTime),
    chatHistory: async (exportTime) => chatHistoryMarkdown(await conversations(), exportTime),
    allData: async (exportTime) => {
      const chats = await conversations()
      return allDataMarkdown(providerRows(), chats, exportTime)
    },
  }

  async function runExport(kind: DataExportKind): Promise<void> {
    if (busy[kind]) return
    busy[kind] = true
    const texts = EXPORT_TEXTS[kind]
    try {
      const moment = now()
      const text = await builders[kind](formatLocalDateTime(moment.getTime()))
      const path = await saveMarkdownFile(`${texts.fileStem}_${fileNameDate(moment)}.md`, text)
      if (path) toast.success(texts.success)
    } catch (error) {
      if (texts.log) console.error(texts.log, error)
      toast.error(texts.failure)
    } finally {
      busy[kind] = false
    }
  }

  return {
    busy,
    exportModelConfig: () => runExport('modelConfig'),
    exportChatHistory: () => runExport('chatHistory'),
    exportAllData: () => runExport('allData'),
  }
}
