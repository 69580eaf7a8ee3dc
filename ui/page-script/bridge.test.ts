import { describe, expect, it, vi } from 'vitest';
import { installBridge, type BridgeWindow } from './bridge';

const KEY = '0123456789abcdef0123456789abcdef';

type Emit = (text: string) => Promise<void>;

/** A window with a fake message handler that answers each call with `answer(name, args)`. */
function fakeWindow(answer: (name: string, args: unknown) => { ok: boolean; value: unknown } = () => ({ ok: true, value: null })) {
  const posted: string[] = [];
  const win: BridgeWindow = {
    webkit: {
      messageHandlers: {
        parvula: {
          postMessage: async (text: string) => {
            posted.push(text);
            const call = JSON.parse(text.slice(KEY.length)) as { name: string; args: unknown };
            return JSON.stringify(answer(call.name, call.args));
          },
        },
      },
    },
  };
  installBridge(win, KEY);
  const emit = (win as unknown as { __parvulaEmitBatch: Emit }).__parvulaEmitBatch;
  const calls = () => posted.map((text) => JSON.parse(text.slice(KEY.length)) as { name: string; args: unknown });
  return { win, bridge: win.parvula!, posted, calls, emit };
}

describe('the page script', () => {
  it('frames every call as the key followed by the JSON of its name and arguments', async () => {
    const { bridge, posted } = fakeWindow();
    await bridge.invoke('scan_folder', { folderPath: '/a' });
    await bridge.invoke('stop_compression');
    expect(posted).toEqual([
      `${KEY}{"name":"scan_folder","args":{"folderPath":"/a"}}`,
      `${KEY}{"name":"stop_compression","args":{}}`,
    ]);
  });

  it('resolves with the value of a good answer and rejects with the value of a failed one', async () => {
    const { bridge } = fakeWindow((name) => (name === 'good' ? { ok: true, value: { n: 1 } } : { ok: false, value: 'refused' }));
    await expect(bridge.invoke('good')).resolves.toEqual({ n: 1 });
    await expect(bridge.invoke('bad')).rejects.toBe('refused');
  });

  it('keeps the bridge it finds: a second script changes nothing', async () => {
    const { win, bridge } = fakeWindow();
    installBridge(win, 'another key');
    expect(win.parvula).toBe(bridge);
  });

  it('shows the page nothing of the key', () => {
    const { win } = fakeWindow();
    expect(Object.keys(win.parvula!)).toEqual(['invoke', 'listen']);
    expect(JSON.stringify(win)).not.toContain(KEY);
  });

  it('tells the shell of the first listener of an event and of the last one leaving', async () => {
    const { bridge, calls } = fakeWindow();
    const first = await bridge.listen('compression:progress', () => {});
    const second = await bridge.listen('compression:progress', () => {});
    expect(calls()).toEqual([{ name: 'event.listen', args: { event: 'compression:progress' } }]);
    await first();
    await first();
    expect(calls()).toHaveLength(1);
    await second();
    expect(calls()).toEqual([
      { name: 'event.listen', args: { event: 'compression:progress' } },
      { name: 'event.unlisten', args: { event: 'compression:progress' } },
    ]);
  });

  it('refuses a handler that is not a function', async () => {
    const { bridge } = fakeWindow();
    await expect(bridge.listen('x', 'nope' as unknown as () => void)).rejects.toThrow(TypeError);
  });

  it('delivers each batch in order to every listener, and resolves once it is delivered', async () => {
    const { bridge, emit } = fakeWindow();
    const a: unknown[] = [];
    const b: unknown[] = [];
    await bridge.listen('a', (p) => a.push(p));
    await bridge.listen('b', (p) => b.push(p));
    await emit(JSON.stringify([['a', [1, 2]], ['b', ['x']], ['c', []], ['a', [3]]]));
    expect(a).toEqual([1, 2, 3]);
    expect(b).toEqual(['x']);
    await expect(emit('[]')).resolves.toBeUndefined();
  });

  it('delivers a flood of events in slices, every one of them', async () => {
    const { bridge, emit } = fakeWindow();
    let seen = 0;
    await bridge.listen('tick', () => ++seen);
    const payloads = Array.from({ length: 5000 }, (_, i) => i);
    await Promise.all([emit(JSON.stringify([['tick', payloads]])), emit(JSON.stringify([['tick', payloads]]))]);
    expect(seen).toBe(10000);
  });

  it('lets the events sent before an answer reach the listeners first', async () => {
    let emit: Emit = async () => {};
    const seen: string[] = [];
    const { bridge, emit: deliver } = fakeWindow((name) => {
      if (name === 'start_compression') void emit(JSON.stringify([['compression:progress', ['file']]]));
      return { ok: true, value: 'done' };
    });
    emit = deliver;
    await bridge.listen('compression:progress', (p) => seen.push(String(p)));
    await bridge.invoke('start_compression').then((v) => seen.push(String(v)));
    expect(seen).toEqual(['file', 'done']);
  });

  it('keeps delivering to the other listeners when one throws', async () => {
    const { bridge, emit } = fakeWindow();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: unknown[] = [];
    await bridge.listen('e', () => {
      throw new Error('broken');
    });
    await bridge.listen('e', (p) => seen.push(p));
    await emit(JSON.stringify([['e', [1, 2]]]));
    expect(seen).toEqual([1, 2]);
    expect(error).toHaveBeenCalledTimes(2);
    error.mockRestore();
  });
});
