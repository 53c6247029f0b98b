// Figures of the base revision and of this checkout, printed one line each, side by side.

export type Figures = Record<string, number | string>

const shown = (value: number | string | undefined) => (value === undefined ? '-' : typeof value === 'number' ? value.toFixed(1) : value)

export function printSideBySide(base: Figures, head: Figures): void {
  console.log(`  ${''.padEnd(84)} ${'base'.padStart(10)} ${'this'.padStart(10)}`)
  for (const name of new Set([...Object.keys(head), ...Object.keys(base)])) {
    console.log(`  ${name.padEnd(84)} ${shown(base[name]).padStart(10)} ${shown(head[name]).padStart(10)}`)
  }
}
