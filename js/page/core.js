// The page's client of its worker: requests in order, the urgent ones first, and every one answered.
import workerSource from 'page:worker-source';

// The worker does all reading and writing of file bytes. Requests go one at
// a time; opening or saving a file goes ahead of a long queue of inspections.
// A worker that cannot start, or stops, fails every request with the reason.
export function startCore() {
  const queue = [];
  let running = null;
  let nextId = 1;
  let stopped = null;
  let worker;
  try {
    worker = new Worker(URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' })));
  } catch (error) {
    stopped = { code: 'WORKER', message: `the browser would not start the page's worker (${error.message})` };
  }
  const pump = () => {
    if (stopped) for (const job of queue.splice(0)) job.resolve({ error: stopped });
    if (stopped || running || queue.length === 0) return;
    running = queue.shift();
    worker.postMessage({ id: running.id, op: running.op, request: running.request });
  };
  if (worker) {
    worker.onmessage = ({ data }) => {
      if (!running || data.id !== running.id) return;
      if (data.progress) {
        running.onProgress?.(data.progress);
        return;
      }
      const job = running;
      running = null;
      job.resolve(data.result);
      pump();
    };
    worker.onerror = (event) => {
      event.preventDefault();
      stopped = { code: 'WORKER', message: `the page's worker stopped (${event.message || 'no reason given'})` };
      running?.resolve({ error: stopped });
      running = null;
      pump();
    };
  }
  return {
    call(op, request, { urgent = false, onProgress } = {}) {
      return new Promise((resolve) => {
        const job = { id: nextId++, op, request, resolve, onProgress };
        if (urgent) queue.unshift(job); else queue.push(job);
        pump();
      });
    },
  };
}
