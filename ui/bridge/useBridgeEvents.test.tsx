import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { deferred, installFakeBridge, removeBridge } from './fake';
import { useBridgeEvents, type BridgeEventHandlers, type BridgeEventOptions } from './useBridgeEvents';

/** Lets every pending registration finish. */
const flush = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));

interface Props {
  handlers: BridgeEventHandlers;
  options?: BridgeEventOptions;
}

function mount(handlers: BridgeEventHandlers, options?: BridgeEventOptions) {
  return renderHook<void, Props>((props) => useBridgeEvents(props.handlers, props.options), {
    initialProps: { handlers, options },
  });
}

describe('useBridgeEvents', () => {
  it('listens while mounted, hands each event to the latest handler, and stops on unmount', async () => {
    const bridge = installFakeBridge();
    const first = vi.fn();
    const second = vi.fn();
    const view = mount({ 'folder-scan:progress': first });
    await flush();
    expect(bridge.listenerCount('folder-scan:progress')).toBe(1);
    bridge.emit('folder-scan:progress', '/a');
    expect(first).toHaveBeenCalledWith('/a');

    view.rerender({ handlers: { 'folder-scan:progress': second } });
    await flush();
    expect(bridge.listenerCount('folder-scan:progress')).toBe(1);
    bridge.emit('folder-scan:progress', '/b');
    expect(second).toHaveBeenCalledWith('/b');
    expect(first).toHaveBeenCalledTimes(1);

    view.unmount();
    await flush();
    expect(bridge.listenerCount('folder-scan:progress')).toBe(0);
  });

  it('listens only while enabled', async () => {
    const bridge = installFakeBridge();
    const handlers = { 'compression:progress': vi.fn() };
    const view = mount(handlers, { enabled: false });
    await flush();
    expect(bridge.listenerCount('compression:progress')).toBe(0);
    view.rerender({ handlers, options: { enabled: true } });
    await flush();
    expect(bridge.listenerCount('compression:progress')).toBe(1);
    view.rerender({ handlers, options: { enabled: false } });
    await flush();
    expect(bridge.listenerCount('compression:progress')).toBe(0);
  });

  it('removes at once a registration that completes after the component left', async () => {
    const bridge = installFakeBridge();
    const held = deferred<void>();
    bridge.heldListens.set('window:drag-enter', held);
    const view = mount({ 'window:drag-enter': vi.fn(), 'window:drag-drop': vi.fn() });
    await flush();
    view.unmount();
    held.resolve();
    await flush();
    expect(bridge.listenerCount('window:drag-enter')).toBe(0);
    expect(bridge.listenerCount('window:drag-drop')).toBe(0);
  });

  it('an event queued before the clean-up changes nothing', async () => {
    const bridge = installFakeBridge();
    const registered: Array<(payload: unknown) => void> = [];
    const listen = bridge.listen;
    bridge.listen = (event, handler) => {
      registered.push(handler);
      return listen(event, handler);
    };
    const handler = vi.fn();
    const view = mount({ 'compression:file-progress': handler });
    await flush();
    view.unmount();
    registered[0]({ current: 1, fraction: 0.5 });
    expect(handler).not.toHaveBeenCalled();
  });

  it('registers in order and stops at the first failure, which only onFailure hears of', async () => {
    const bridge = installFakeBridge();
    bridge.failingListens.set('window:drag-leave', 'not allowed: listen');
    const onFailure = vi.fn();
    mount({ 'window:drag-enter': vi.fn(), 'window:drag-leave': vi.fn(), 'window:drag-drop': vi.fn() }, { onFailure });
    await flush();
    expect(onFailure).toHaveBeenCalledExactlyOnceWith('not allowed: listen');
    expect(bridge.listenerCount('window:drag-enter')).toBe(1);
    expect(bridge.listenerCount('window:drag-drop')).toBe(0);

    // Without onFailure, and without a bridge at all, nothing is thrown.
    mount({ 'window:drag-leave': vi.fn() });
    await flush();
    removeBridge();
    mount({ 'window:drag-enter': vi.fn() });
    await flush();
  });

  it('a registration that fails after the component left is not reported', async () => {
    const bridge = installFakeBridge();
    const held = deferred<void>();
    bridge.heldListens.set('window:drag-enter', held);
    bridge.failingListens.set('window:drag-enter', 'not allowed: listen');
    const onFailure = vi.fn();
    const view = mount({ 'window:drag-enter': vi.fn() }, { onFailure });
    await flush();
    view.unmount();
    held.resolve();
    await flush();
    expect(onFailure).not.toHaveBeenCalled();
  });
});
