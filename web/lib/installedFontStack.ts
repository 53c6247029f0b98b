/**
 * A font stack lists families for several systems, most of them missing on any one. The web view looks every missing
 * family up again for each size and weight on the page, before it reaches one it has, and for text in a script
 * that the first font lacks (Chinese here) it walks the whole stack. Leaving out the families that this system
 * does not have keeps every glyph in the font it would have had, and saves those look-ups.
 */

const genericFamilies = new Set([
  'serif',
  'sans-serif',
  'monospace',
  'cursive',
  'fantasy',
  'system-ui',
  'ui-serif',
  'ui-sans-serif',
  'ui-monospace',
  'ui-rounded',
  'emoji',
  'math',
  'fangsong',
])

/** Answers whether a family (written as in a stack, quoted or not) is installed. */
export type FamilyProbe = (family: string) => boolean

/** The stack with only the families that the probe finds, in their order; generic families always stay. */
export function installedFontStack(stack: string, isInstalled: FamilyProbe): string {
  const families = stack
    .split(',')
    .map((family) => family.trim())
    .filter(Boolean)
  return families
    .filter((family) => genericFamilies.has(family.replace(/["']/g, '').toLowerCase()) || isInstalled(family))
    .join(', ')
}

// Letters of different widths in both scripts, so that a font other than the fall-back changes the total.
const sample = 'mmmmmmmmmmlli WMwi 有什么可以帮忙的'
const sampleSize = '72px'

/**
 * Measures the sample in the family with each of two generic families behind it: a family the system lacks
 * leaves both widths as the generic family's alone. Two fall-backs of different widths keep a font whose widths
 * happen to match one of them from being taken for missing. A family the canvas cannot parse is kept.
 */
function canvasFamilyProbe(): FamilyProbe {
  const context = document.createElement('canvas').getContext('2d')
  if (!context) return () => true
  const answers = new Map<string, boolean>()
  const widthIn = (font: string) => {
    context.font = `${sampleSize} ${font}`
    return { font: context.font, width: context.measureText(sample).width }
  }
  const fallbacks = ['monospace', 'serif'].map(widthIn)
  const installed = (family: string) =>
    fallbacks.some((alone) => {
      const measured = widthIn(`${family}, ${alone.font.slice(sampleSize.length + 1)}`)
      return measured.font === alone.font || measured.width !== alone.width
    })
  return (family) => {
    if (!answers.has(family)) answers.set(family, installed(family))
    return answers.get(family) as boolean
  }
}

let probe: FamilyProbe | undefined

/** The stack as this system can show it; each family is probed once for the whole page. */
function stackForThisSystem(stack: string): string {
  probe ??= canvasFamilyProbe()
  return installedFontStack(stack, probe)
}

/** The font stack that the page's style sheets give the body, or undefined while none of them has loaded. */
function declaredBodyFontStack(rules: CSSRuleList): string | undefined {
  for (const rule of rules) {
    if (rule instanceof CSSStyleRule && rule.selectorText === 'body' && rule.style.fontFamily) return rule.style.fontFamily
    if ('cssRules' in rule) {
      const nested = declaredBodyFontStack((rule as CSSGroupingRule).cssRules)
      if (nested) return nested
    }
  }
  return undefined
}

/** Gives the body its declared font stack less the families this system lacks. */
export function applyInstalledBodyFontStack(): void {
  for (const sheet of document.styleSheets) {
    const stack = declaredBodyFontStack(sheet.cssRules)
    if (stack) {
      document.body.style.fontFamily = stackForThisSystem(stack)
      return
    }
  }
}
