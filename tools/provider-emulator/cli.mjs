#!/usr/bin/env node
// Runs the provider emulator until interrupted:
//   node tools/provider-emulator/cli.mjs [--port N] [--api-key KEY]
import { parseArgs } from 'node:util'
import { startProviderEmulator } from './index.mjs'

const { values } = parseArgs({
  options: { port: { type: 'string', default: '0' }, 'api-key': { type: 'string' } },
})
const emulator = await startProviderEmulator({ port: Number(values.port), apiKey: values['api-key'] })
console.log(`Provider emulator listening on ${emulator.url}`)
for (const [family, baseUrl] of Object.entries(emulator.baseUrls)) console.log(`  ${family.padEnd(10)} ${baseUrl}`)
const stop = () => void emulator.close().then(() => process.exit(0))
process.on('SIGINT', stop)
process.on('SIGTERM', stop)
