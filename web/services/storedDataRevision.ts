// A number that changes with every write to the page's databases, so that an answer computed from stored data
// can tell whether it may still stand (the conversation search narrows its last answer only while it does).
import type { DBCore, Middleware } from 'dexie'

let revision = 0

export function storedDataRevision(): number {
  return revision
}

/** Counts each write when it starts and again when it ends, so a reading that overlaps a write sees a change. */
export const storedDataRevisionMiddleware: Middleware<DBCore> = {
  stack: 'dbcore',
  name: 'storedDataRevision',
  create(down) {
    return {
      ...down,
      table(name) {
        const table = down.table(name)
        return {
          ...table,
          mutate(request) {
            revision += 1
            return table.mutate(request).finally(() => {
              revision += 1
            })
          },
        }
      },
    }
  },
}
