/**
 * Work that would hold the page's thread for long if done at once (highlighting a code block of megabytes), done in
 * slices of time, one task each, shared by every view that has such work. A job does a bounded amount of work per
 * call and answers whether it has more; jobs take turns, so a huge block does not keep a small one waiting.
 */
export type SliceJob = (deadline: number) => boolean

const SLICE_MS = 8

const jobs = new Set<SliceJob>()
let timer: ReturnType<typeof setTimeout> | undefined

function runSlice(): void {
  timer = undefined
  const deadline = performance.now() + SLICE_MS
  for (const job of [...jobs]) {
    if (performance.now() >= deadline) break
    if (!jobs.has(job)) continue
    // Taken out and put back at the end: the next slice starts with the job after it.
    jobs.delete(job)
    if (job(deadline)) jobs.add(job)
  }
  if (jobs.size > 0) timer = setTimeout(runSlice, 0)
}

/** Runs `job` in slices until it answers false, or until the returned function is called. */
export function runInSlices(job: SliceJob): () => void {
  jobs.add(job)
  timer ??= setTimeout(runSlice, 0)
  return () => {
    jobs.delete(job)
  }
}
