import { startProcess } from './processes'

export interface VirtualDisplay {
  /** The DISPLAY value, such as ":5". */
  display: string
  stop: () => Promise<void>
}

/**
 * Starts Xvfb on a free display number, which it reports on file descriptor 3. With framebufferFolder, the
 * server keeps its screen in the file Xvfb_screen0 there (XWD format), which can be read at any moment.
 */
export async function startVirtualDisplay(options: { framebufferFolder?: string } = {}): Promise<VirtualDisplay> {
  const framebuffer = options.framebufferFolder ? ['-fbdir', options.framebufferFolder] : []
  const xvfb = startProcess('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp', ...framebuffer], {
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
