// window.parvula as the shell injects it before any page script runs, in the top document of
// the page's own origin only. Every message starts with the key, which lives in this closure
// alone: frames and other documents, which can reach the message handler but not the closure,
// post without it and are refused. Answers arrive as the JSON text {"ok": bool, "value": …}.
// The shell is told when an event gains its first listener and loses its last, so that it
// knows whether the page guards the window's close.
import type { ParvulaBridge, Unlisten } from '../bridge/types';

/** The message handler WebKit gives the page script; it answers each message with text. */
export interface MessageChannelToShell {
  postMessage(text: string): Promise<string>;
}

/** What the script needs of the window: the handler, and where it defines the bridge. */
export interface BridgeWindow {
  webkit: { messageHandlers: { parvula: MessageChannelToShell } };
  parvula?: ParvulaBridge;
}

type Handler = (payload: unknown) => void;
/** A batch: runs [event, [payload, …]] of one event each, in the order the events were sent. */
type Batch = [string, unknown[]][];

interface Listeners {
  handlers: Map<number, Handler>;
  /** The handlers as they were when the delivery of a run began (a handler may change them). */
  list: Handler[] | null;
  ready: Promise<unknown> | null;
}

/** Defines window.parvula and window.__parvulaEmitBatch, once. */
export function installBridge(win: BridgeWindow, key: string): void {
  if (win.parvula) return;
  const channel = win.webkit.messageHandlers.parvula;
  const post = (text: string) => channel.postMessage(key + text);
  const listeners = new Map<string, Listeners>();
  let nextId = 1;

  // Events not yet handed to the listeners, delivered in slices of a few milliseconds so that
  // timers, input and answers get their turn during a flood of events.
  const queue: Batch[] = []; // batches still to deliver
  let run = 0; // where delivery stands in queue[0]: the run,
  let next = 0; // and the payload in it
  let received = 0;
  let delivered = 0;
  const waiters: { upTo: number; resolve: () => void }[] = []; // resolved once `upTo` events are delivered
  let draining = false;
  const slice = new MessageChannel();

  function drain() {
    const until = performance.now() + 5;
    while (queue.length && performance.now() < until) {
      const batch = queue[0];
      const [event, payloads] = batch[run];
      const entry = listeners.get(event);
      if (entry && !entry.list) entry.list = [...entry.handlers.values()];
      const handlers = entry?.list ?? [];
      const end = Math.min(payloads.length, next + 64);
      for (; next < end; ++next, ++delivered) {
        for (const handler of handlers) {
          try {
            handler(payloads[next]);
          } catch (error) {
            console.error(error);
          }
        }
      }
      if (next === payloads.length) {
        next = 0;
        if (++run === batch.length) {
          queue.shift();
          run = 0;
        }
      }
    }
    while (waiters.length && waiters[0].upTo <= delivered) waiters.shift()!.resolve();
    draining = queue.length > 0;
    if (draining) slice.port2.postMessage(null);
  }
  slice.port1.onmessage = drain;

  // Resolves once every event received so far has reached the listeners.
  function settled(): Promise<void> {
    if (delivered >= received) return Promise.resolve();
    return new Promise((resolve) => waiters.push({ upTo: received, resolve }));
  }

  async function invoke(name: string, args?: Record<string, unknown>): Promise<unknown> {
    const text = JSON.stringify({ name: String(name), args: args === undefined ? {} : args });
    const answer = JSON.parse(await post(text)) as { ok: boolean; value: unknown };
    await settled(); // the events sent before the answer come first
    if (answer.ok) return answer.value;
    throw answer.value;
  }

  async function listen(name: string, handler: Handler): Promise<Unlisten> {
    const event = String(name);
    if (typeof handler !== 'function') throw new TypeError('listen: handler must be a function');
    let entry = listeners.get(event);
    if (!entry) {
      const created: Listeners = { handlers: new Map(), list: null, ready: null };
      listeners.set(event, created);
      created.ready = invoke('event.listen', { event });
      entry = created;
    }
    const id = nextId++;
    entry.handlers.set(id, handler);
    entry.list = null;
    await entry.ready;
    const own = entry;
    return async () => {
      if (!own.handlers.delete(id)) return;
      own.list = null;
      if (own.handlers.size > 0 || listeners.get(event) !== own) return;
      listeners.delete(event);
      await invoke('event.unlisten', { event });
    };
  }

  // Events arrive in batches, the JSON text of [[event, [payload, …]], …]; the shell sends
  // the next batch once this one has been delivered.
  Object.defineProperty(win, '__parvulaEmitBatch', {
    value: (text: string) => {
      const batch = (JSON.parse(text) as Batch).filter((r) => r[1].length);
      if (!batch.length) return Promise.resolve();
      queue.push(batch);
      for (const r of batch) received += r[1].length;
      const done = settled();
      if (!draining) {
        draining = true;
        slice.port2.postMessage(null);
      }
      return done;
    },
  });
  win.parvula = { invoke, listen };
}
