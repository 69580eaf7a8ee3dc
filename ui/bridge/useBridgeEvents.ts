import { useEffect, useEffectEvent, useState } from 'react';
import { listen } from './index';
import type { EventName, EventPayloads, Unlisten } from './types';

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
 *
 * Returns whether the registration is over: true once the back end has confirmed every listener
 * (or one failed: the screen then goes on without it), so that a screen starts the command
 * whose events it follows only then, and misses none of them.
 */
export function useBridgeEvents(
  handlers: BridgeEventHandlers,
  { enabled = true, onFailure }: BridgeEventOptions = {},
): boolean {
  // The names as one value the effect can depend on; event names hold no spaces.
  const names = Object.keys(handlers).join(' ');
  const deliver = useEffectEvent((event: EventName, payload: unknown) => {
    (handlers[event] as ((payload: unknown) => void) | undefined)?.(payload);
  });
  const fail = useEffectEvent((failure: unknown) => onFailure?.(failure));
  // The registration (by its names and turn) that is over.
  const [over, setOver] = useState<string | null>(null);
  const [turn, setTurn] = useState(0);

  useEffect(() => {
    if (!enabled || names === '') return;
    let active = true;
    const done = () => {
      if (active) setOver(`${names}#${turn}`);
    };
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
          done();
          return;
        }
        if (!active) {
          removeQuietly(unlisten);
          return;
        }
        registered.push(unlisten);
      }
      done();
    })();
    return () => {
      active = false;
      registered.forEach(removeQuietly);
      setTurn((t) => t + 1);
    };
  }, [enabled, names, turn]);
  return enabled && over === `${names}#${turn}`;
}

function removeQuietly(unlisten: Unlisten): void {
  try {
    unlisten().catch(() => {});
  } catch {
    // A failure to remove a listener is of no consequence to the page.
  }
}
