import { useSyncExternalStore } from 'react';

/**
 * The last run's offer to put its originals back, page-wide: it outlives the results screen and
 * lasts until it is taken, or another run starts (the back end then has nothing to restore).
 */
export interface PutBackOffer {
  /** The results record it belongs to. */
  run: object;
  /** How many originals went to the Trash. */
  replaced: number;
}

let offer: PutBackOffer | null = null;
/** Runs whose offer was taken or withdrawn: a results screen shown again does not renew it. */
const closed = new WeakSet<object>();
const watchers = new Set<() => void>();

function set(next: PutBackOffer | null) {
  offer = next;
  for (const w of watchers) w();
}

/** Offers putting back the originals of this run, unless its offer was already closed. */
export function offerPutBack(run: object, replaced: number): void {
  if (closed.has(run) || offer?.run === run) return;
  set({ run, replaced });
}

/** Ends the offer: taken, or another run started. */
export function withdrawPutBack(): void {
  if (offer) closed.add(offer.run);
  if (offer) set(null);
}

export function usePutBackOffer(): PutBackOffer | null {
  return useSyncExternalStore(
    (watch) => {
      watchers.add(watch);
      return () => watchers.delete(watch);
    },
    () => offer,
  );
}
