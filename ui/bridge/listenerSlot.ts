import { listen } from './index';
import type { EventName, EventPayloads, Unlisten } from './types';

/**
 * How long a screen waits after filling its slot before it starts the command whose events it
 * follows, so that the listener is in place before the back end emits.
 */
export const LISTENER_SETTLE_MS = 500;

/**
 * Holds at most one listener for one event. Registering replaces the previous listener;
 * a registration that completes after the slot was cleared (or refilled) is removed at once,
 * so a screen that is left quickly never leaves a listener behind.
 */
export class ListenerSlot<E extends EventName> {
  private generation = 0;
  private unlisten: Unlisten | null = null;

  constructor(private readonly event: E) {}

  set(handler: (payload: EventPayloads[E]) => void): void {
    this.clear();
    const generation = this.generation;
    listen(this.event, (payload) => {
      // Events already queued when the slot is cleared must change nothing.
      if (generation === this.generation) handler(payload);
    }).then(
      (unlisten) => {
        if (generation === this.generation) this.unlisten = unlisten;
        else removeQuietly(unlisten);
      },
      () => {
        // Without the listener the screen still works; it only shows less progress.
      },
    );
  }

  clear(): void {
    this.generation += 1;
    const unlisten = this.unlisten;
    this.unlisten = null;
    if (unlisten) removeQuietly(unlisten);
  }
}

export function removeQuietly(unlisten: Unlisten): void {
  try {
    unlisten().catch(() => {});
  } catch {
    // A failure to remove a listener is of no consequence to the page.
  }
}
