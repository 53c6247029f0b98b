import type { Parent, RootContent } from 'mdast'

/**
 * A parsed tree sent from the worker in parcels of a bounded number of nodes, one message each. The page's thread
 * copies a message's nodes in one go before it can do anything else: a table of 3,000 rows held it 240 ms in WebKit
 * as one message, while parcels are copied a few milliseconds at a time, with paints in between.
 *
 * A parcel lists nodes in document order (a node before its children), each without its children and with the
 * index of its parent among all the nodes sent before it, or -1 for a top-level node.
 */
export interface TreeParcel {
  parents: Int32Array
  nodes: RootContent[]
}

/** Nodes per parcel: a few milliseconds of copying in WebKit. */
export const NODES_PER_PARCEL = 2_000

/** The node with an empty list of children in place of its own, its fields in their order. */
function withoutChildren(node: RootContent): RootContent {
  const copy: Record<string, unknown> = {}
  for (const key of Object.keys(node)) copy[key] = key === 'children' ? [] : node[key as keyof RootContent]
  return copy as unknown as RootContent
}

/** The top-level nodes in parcels of at most `size` nodes; at least one parcel, so that an empty tree is sent too. */
export function packNodes(roots: readonly RootContent[], size = NODES_PER_PARCEL): TreeParcel[] {
  const parcels: TreeParcel[] = []
  let parents: number[] = []
  let nodes: RootContent[] = []
  let sent = 0
  // Walked without recursion: nesting depth is the text's to choose.
  const pending: Array<{ node: RootContent; parent: number }> = []
  for (let index = roots.length - 1; index >= 0; index -= 1) pending.push({ node: roots[index], parent: -1 })
  while (pending.length > 0) {
    const { node, parent } = pending.pop()!
    const index = sent + nodes.length
    parents.push(parent)
    nodes.push(withoutChildren(node))
    const children = (node as Parent).children as RootContent[] | undefined
    if (children) for (let child = children.length - 1; child >= 0; child -= 1) pending.push({ node: children[child], parent: index })
    if (nodes.length >= size) {
      parcels.push({ parents: Int32Array.from(parents), nodes })
      sent += nodes.length
      parents = []
      nodes = []
    }
  }
  if (nodes.length > 0 || parcels.length === 0) parcels.push({ parents: Int32Array.from(parents), nodes })
  return parcels
}

/** Puts a tree together again from its parcels, taken in the order they were packed. */
export class TreeAssembly {
  readonly roots: RootContent[] = []
  private readonly received: RootContent[] = []

  add({ parents, nodes }: TreeParcel): void {
    for (let index = 0; index < nodes.length; index += 1) {
      const node = nodes[index]
      const parent = parents[index]
      this.received.push(node)
      if (parent < 0) this.roots.push(node)
      else (this.received[parent] as Parent).children.push(node as Parent['children'][number])
    }
  }
}
