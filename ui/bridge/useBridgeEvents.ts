import { useEffect, useEffectEvent } from 'react';
import { listen } from './index';
import type { EventName, EventPayloads, Unlisten } from './types';

/**
 * How long a screen waits after it starts listening before it starts the command whose events it
 * follows, so that its listeners are in place before the back end emits.
 */
export const LISTENER_SETTLE_MS = 500;

/** A handler for each event to listen to, by event name. */
export type BridgeEventHandlers = { [E in EventName]?: (payload: EventPayloads[E]) => void };

export interface BridgeEventOptions {
  /** Listens only while true (the default); turning false removes the listeners. */
  enabled?: boolean;
  /**
   * Told when a registration fails. Without it the failure is silent: a screen without its
   * listener still works, it only shows less.
   */
  onFailure?: (failure: unknown) => void;
}

/**
 * Listens to back-end events while the calling component is on show and `enabled` holds.
 *
 * The events are registered one after another in the order given; the first that fails ends the
 * registration. A registration that completes after the component left (or was disabled) is
 * removed at once, and events already queued by then change nothing, so a screen that is left
 * quickly never leaves a listener behind. Each event reaches the handler of the latest render;
 * new handlers do not register anew.
 */
export function useBridgeEvents(
  handlers: BridgeEventHandlers,
  { enabled = true, onFailure }: BridgeEventOptions = {},
): void {
  // The names as one value the effect can depend on; event names hold no spaces.
  const names = Object.keys(handlers).join(' ');
  const deliver = useEffectEvent((event: EventName, payload: unknown) => {
    (handlers[event] as ((payload: unknown) => void) | undefined)?.(payload);
  });
  const fail = useEffectEvent((failure: unknown) => onFailure?.(failure));

  useEffect(() => {
    if (!enabled || names === '') return;
    let active = true;
    const registered: Unlisten[] = [];
    (async () => {
      for (const event of names.split(' ') as EventName[]) {
        let unlisten: Unlisten;
        try {
          unlisten = await listen(event, (payload) => {
            if (active) deliver(event, payload);
          });
        } catch (e) {
          if (active) fail(e);
          return;
        }
        if (!active) {
          removeQuietly(unlisten);
          return;
        }
        registered.push(unlisten);
      }
    })();
    return () => {
      active = false;
      registered.forEach(removeQuietly);
    };
  }, [enabled, names]);
}

function removeQuietly(unlisten: Unlisten): void {
  try {
    unlisten().catch(() => {});
  } catch {
    // A failure to remove a listener is of no consequence to the page.
  }
}
