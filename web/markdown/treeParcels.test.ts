import { describe, expect, it } from 'vitest'
import type { RootContent } from 'mdast'
import { createMarkdownProcessor } from './processor'
import { markdownDocument, markdownSamples, seededRandom } from './testing/markdownSamples'
import { packNodes, TreeAssembly } from './treeParcels'

const processor = createMarkdownProcessor()

/** The tree as the page gets it: every parcel copied as a message is. */
function sentAndAssembled(nodes: RootContent[], size: number): RootContent[] {
  const assembly = new TreeAssembly()
  for (const parcel of packNodes(nodes, size)) assembly.add(structuredClone(parcel))
  return assembly.roots
}

describe('a tree sent in parcels', () => {
  const random = seededRandom(77)
  const texts = [
    ...Object.entries(markdownSamples),
    ['a generated document of 30 KB', markdownDocument(random, 30 * 1024, 0.01)],
    ['a table of 300 rows', `| a | b |\n| - | - |\n${Array.from({ length: 300 }, (_, row) => `| ${row} | *${row}* |\n`).join('')}`],
    ['lists nested 60 deep', Array.from({ length: 60 }, (_, depth) => `${'  '.repeat(depth)}- item ${depth}\n`).join('')],
    ['nothing', ''],
  ]

  it.each(texts)('%s is put together as it was parsed, in parcels of any size', (_name, text) => {
    const nodes = processor.parse(text).children
    for (const size of [1, 7, 2_000]) expect(sentAndAssembled(nodes, size), `parcels of ${size}`).toEqual(nodes)
  })

  it('holds at most the given number of nodes in a parcel, in as few parcels as that allows', () => {
    const nodes = processor.parse(texts.find(([name]) => name === 'a table of 300 rows')![1]).children
    const parcels = packNodes(nodes, 100)
    const total = parcels.reduce((sum, parcel) => sum + parcel.nodes.length, 0)
    expect(parcels.every((parcel) => parcel.nodes.length <= 100 && parcel.parents.length === parcel.nodes.length)).toBe(true)
    expect(parcels).toHaveLength(Math.ceil(total / 100))
  })
})
