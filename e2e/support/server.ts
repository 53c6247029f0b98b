// @ts-expect-error The dist server is a plain ES module shared with the run command.
import { startDistServer } from '../../tools/serve-dist.mjs'

export interface DistServer {
  url: string
  requests: string[]
  close(): Promise<void>
}

/** Serves the built page on a free loopback port. */
export function serveDist(): Promise<DistServer> {
  return startDistServer()
}
