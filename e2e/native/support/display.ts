import { startProcess } from './processes'

export interface VirtualDisplay {
  /** The DISPLAY value, such as ":5". */
  display: string
  stop: () => Promise<void>
}

/** Starts Xvfb on a free display number, which it reports on file descriptor 3. */
export async function startVirtualDisplay(): Promise<VirtualDisplay> {
  const xvfb = startProcess('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  })
  const number = await new Promise<string>((resolve, reject) => {
    let reported = ''
    const channel = xvfb.child.stdio[3]
    if (!channel) return reject(new Error('Xvfb has no display channel'))
    channel.on('data', (chunk: Buffer) => {
      reported += chunk.toString()
      if (reported.includes('\n')) resolve(reported.trim())
    })
    void xvfb.exited.then((code) => reject(new Error(`Xvfb ended with ${code}: ${xvfb.stderr()}`)))
  })
  return { display: `:${number}`, stop: xvfb.stop }
}
