import { describe, expect, test } from 'vitest'
import { CodePieces, type CodePiece } from './codePieces'
import { highlightCode } from './highlight'
import { seededRandom } from './testing/markdownSamples'

/**
 * Snippets whose constructs reach across lines: strings, comments and templates over many lines, arguments of an arrow
 * function after a comma on the line before, scripts and styles inside markup, here-documents, continued macros.
 */
const snippets: Record<string, string[]> = {
  python: [
    'def steep(cup, minutes=3):\n    """Steeps the leaves.\n\n    Waits a while.\n    """\n    return cup.pour(minutes)\n',
    '@decorator(\n    name="tea",\n)\nclass Pot:\n    pass\n',
    "text = '''first line\nsecond line\n'''\n",
    'total = sum(cup.volume for cup in cups if cup.is_full())  # measured\n',
    'values = [\n    1,\n    2,\n]\n\n',
  ],
  typescript: [
    'watch(\n  () => settings.enabled,\n  (enabled) => void toggle(enabled),\n)\n',
    '/* a comment\n   over lines */\nconst a: number = 1\n',
    'const text = `a template\n${value}\nover lines`\n',
    'export function f<T>(value: T): T {\n  return value\n}\n\n',
    'const list = items\n  .map((item) =>\n    item.name)\n  .filter(Boolean)\n',
  ],
  xml: [
    '<div class="a">\n  <p>words</p>\n</div>\n',
    '<script>\nconst a = `x\ny`\nfunction f() {\n  return 1\n}\n</script>\n',
    '<style>\n.a {\n  color: red;\n}\n</style>\n',
    '<!-- a comment\nover lines -->\n',
  ],
  bash: ['cat <<EOF\nline one\nline two\nEOF\n', 'echo "a\nb" \\\n  | grep a\n', 'for x in 1 2 3; do\n  echo "$x"\ndone\n'],
  cpp: ['#define TWICE(x) \\\n  ((x) + (x))\n', 'auto s = R"(raw\nstring)";\n', 'int main() {\n  /* block\n  comment */\n  return 0;\n}\n'],
  css: ['.a,\n.b {\n  color: red;\n}\n', '@media (min-width: 1px) {\n  .c { margin: 0; }\n}\n', '/* comment\n*/\n'],
  markdown: ['# Title\n\nSome *words*\nover lines.\n\n', '```js\nconst a = 1\n```\n', '- item\n  continued\n- item\n'],
  // No grammar, and no language at all: plain escaped code.
  unknownword: ['a < b && c > d\n', 'plain text\n\n'],
  '': ['x = "<b>"\n', 'line\n'],
}

function generatedCode(language: string, random: () => number, length: number): string {
  const pool = snippets[language]
  let code = ''
  while (code.length < length) code += pool[Math.floor(random() * pool.length)]
  return code
}

/** Steps until nothing is left that can be highlighted now. */
function highlightAll(pieces: CodePieces): void {
  while (pieces.hasWork) pieces.step()
}

function joinedMarkup(pieces: CodePiece[]): string {
  return pieces.map((piece) => piece.html ?? '<unhighlighted>').join('')
}

// Highlighting a generated document whole takes a while on a busy machine.
describe('a long code block highlighted piece by piece', { timeout: 120_000 }, () => {
  test.each(Object.keys(snippets).flatMap((language, index) => [{ language, seed: 40 + index, length: 20_000 }]))(
    '$language (seed $seed): its pieces join to the markup of highlighting it whole, stored and streamed',
    ({ language, seed, length }) => {
      const random = seededRandom(seed)
      const code = generatedCode(language, random, length)
      const whole = highlightCode(code, language)

      const stored = new CodePieces()
      stored.setCode(code, language, true)
      highlightAll(stored)
      expect(stored.pieces().length).toBeGreaterThan(1)
      expect(joinedMarkup(stored.pieces()), 'stored').toBe(whole)

      const streamed = new CodePieces()
      let end = 0
      let firstPiece: CodePiece | undefined
      while (end < code.length) {
        end = Math.min(code.length, end + 1 + Math.floor(random() * 3000))
        streamed.setCode(code.slice(0, end), language, false)
        highlightAll(streamed)
        firstPiece ??= streamed.pieces().find((piece) => piece.html !== undefined)
        // Every piece covers the code so far, in order; the unhighlighted rest waits for more lines.
        expect(streamed.pieces().map((piece) => code.slice(piece.start, piece.end)).join('')).toBe(code.slice(0, end))
      }
      streamed.setCode(code, language, true)
      highlightAll(streamed)
      expect(joinedMarkup(streamed.pieces()), 'streamed').toBe(whole)
      // Finished pieces are kept as the code grows, not highlighted again.
      expect(streamed.pieces()[0]).toBe(firstPiece)
    },
  )

  test('code that no longer begins as it did is highlighted again from its start', () => {
    const pieces = new CodePieces()
    const code = generatedCode('python', seededRandom(7), 12_000)
    pieces.setCode(code, 'python', true)
    highlightAll(pieces)
    const edited = 'import os\n' + code
    pieces.setCode(edited, 'python', true)
    expect(pieces.pieces().every((piece) => piece.html === undefined)).toBe(true)
    highlightAll(pieces)
    expect(joinedMarkup(pieces.pieces())).toBe(highlightCode(edited, 'python'))
  })
})
