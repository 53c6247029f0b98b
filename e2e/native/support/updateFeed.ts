import { execFile } from 'node:child_process'
import { chmod, copyFile, mkdir, readFile, writeFile } from 'node:fs/promises'
import { join } from 'node:path'
import { promisify } from 'node:util'
import { startProcess, waitFor, type RunningProcess } from '../../../tools/test-support/native/processes'
import { repositoryRoot } from '../../../tools/test-support/native/program'

const runTool = promisify(execFile)

/**
 * The test build: only it lets the update feed, its certificate authority and the trusted key be given in
 * the environment (the program as it ships trusts its configured key alone).
 */
export const testHooksProgram = process.env.PALDRIX_TEST_HOOKS_PROGRAM ?? join(repositoryRoot, 'build-sanitize/paldrix')

/** How the feed's package is served: whole, one piece every 100 ms, a minute-long trickle or stream. */
export type PackageRoute = 'files' | 'paced' | 'slow' | 'stream'

export interface UpdateFeed {
  origin: string
  server: RunningProcess
  /** The published "new version": a script that records its arguments in `marker` when it runs. */
  newProgram: string
  marker: string
  /** The variables that point the test build at this feed. */
  environment: Record<string, string>
  /** The paths the server was asked for, in order (only with `logRequests`). */
  requests: () => string[]
}

/** A copy of the test build in `folder`, which an install may replace without touching the build. */
export async function installTestProgram(folder: string): Promise<string> {
  await mkdir(join(folder, 'installed'), { recursive: true })
  const installed = join(folder, 'installed/paldrix')
  await copyFile(testHooksProgram, installed)
  await chmod(installed, 0o755)
  return installed
}

/**
 * Publishes `version` on a local HTTPS feed with a test certificate and a test signing key, all made in
 * `folder`. The package is padded so that it arrives in many pieces.
 */
export async function startUpdateFeed(
  folder: string,
  options: { version: string; route?: PackageRoute; paddingBytes?: number; logRequests?: boolean },
): Promise<UpdateFeed> {
  const published = join(folder, 'published')
  await mkdir(published, { recursive: true })
  const marker = join(folder, 'new-version-ran')
  const newProgram = join(published, `paldrix-${options.version}`)
  const padding = 'x'.repeat(options.paddingBytes ?? 100_000)
  await writeFile(newProgram, `#!/bin/sh\nprintf '%s\\n' "$@" > '${marker}'\n# ${padding}\n`)

  const certificate = join(folder, 'cert.pem')
  const certificateKey = join(folder, 'cert-key.pem')
  await runTool('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '1',
    '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', certificateKey, '-out', certificate])
  const publicKey = join(folder, 'update.pub')
  const secretKey = join(folder, 'update.key')
  await runTool('minisign', ['-G', '-W', '-f', '-p', publicKey, '-s', secretKey])
  await runTool('minisign', ['-S', '-s', secretKey, '-m', newProgram, '-x', `${newProgram}.minisig`, '-t', `paldrix ${options.version}`])

  const serverArguments = ['--root', published, '--cert', certificate, '--key', certificateKey]
  if (options.logRequests) serverArguments.push('--log-requests', 'yes')
  const server = startProcess('node', [join(repositoryRoot, 'tools/test-support/test-server.mjs'), ...serverArguments], {
    stdio: ['pipe', 'pipe', 'pipe'],
  })
  const lines = () => server.stdout().split('\n').filter(Boolean).map((line) => JSON.parse(line) as { port?: number; request?: string })
  const port = await waitFor('the update server', async () => lines()[0]?.port)
  const origin = `https://127.0.0.1:${port}`

  const route = options.route ?? 'files'
  const packageUrl = route === 'slow' || route === 'stream' ? `${origin}/${route}` : `${origin}/${route}/paldrix-${options.version}`
  const signature = await readFile(`${newProgram}.minisig`)
  await writeFile(
    join(published, 'latest.json'),
    JSON.stringify({
      version: options.version,
      notes: 'Faster answers',
      pub_date: '2026-01-31T12:00:00Z',
      platforms: { 'linux-x86_64': { signature: signature.toString('base64'), url: packageUrl } },
    }),
  )

  return {
    origin,
    server,
    newProgram,
    marker,
    environment: {
      PALDRIX_TEST_UPDATER_ENDPOINT: `${origin}/files/latest.json`,
      PALDRIX_TEST_UPDATER_PUBKEY: (await readFile(publicKey)).toString('base64'),
      PALDRIX_TEST_UPDATER_CA_FILE: certificate,
      // The test build carries the sanitizers; the web view's libraries keep memory for the process's life.
      ASAN_OPTIONS: 'detect_leaks=0',
    },
    requests: () => lines().flatMap((line) => (line.request ? [line.request] : [])),
  }
}
