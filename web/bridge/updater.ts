import { CallbackChannel } from './channel'
import { invoke } from './invoke'

/** The update check's answer when the feed offers a newer version. */
export interface UpdateMetadata {
  rid: number
  currentVersion: string
  version: string
  date?: string
  body?: string
  rawJson: Record<string, unknown>
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' }

/** An update that the feed offers; its package can be downloaded and then installed. */
export class Update {
  readonly available = true
  readonly rid: number
  readonly currentVersion: string
  readonly version: string
  readonly date: string | undefined
  readonly body: string | undefined
  readonly rawJson: Record<string, unknown>
  /** The native resource id of the package downloaded in this page run. */
  packageRid: number | undefined

  constructor(metadata: UpdateMetadata) {
    this.rid = metadata.rid
    this.currentVersion = metadata.currentVersion
    this.version = metadata.version
    this.date = metadata.date
    this.body = metadata.body
    this.rawJson = metadata.rawJson
  }

  async download(onEvent: (event: DownloadEvent) => void = () => {}): Promise<void> {
    this.packageRid = await invoke<number>('plugin:updater|download', {
      onEvent: new CallbackChannel(onEvent),
      rid: this.rid,
    })
  }

  async install(): Promise<void> {
    if (this.packageRid === undefined) throw new Error('Update.install called before Update.download')
    await invoke('plugin:updater|install', { updateRid: this.rid, bytesRid: this.packageRid })
    this.packageRid = undefined
  }
}

export async function bridgeCheckUpdate(): Promise<Update | null> {
  const metadata = await invoke<UpdateMetadata | null>('plugin:updater|check')
  return metadata ? new Update(metadata) : null
}

export async function bridgeRelaunch(): Promise<void> {
  await invoke('plugin:process|restart')
}
