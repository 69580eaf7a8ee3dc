import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

/** How often, at most, a changing announcement (the file being compressed) is spoken. */
export const ANNOUNCE_EVERY_MS = 5000;

type Announce = (text: string) => void;

const AnnouncerContext = createContext<Announce>(() => {});

/**
 * The page's one polite live region. It is in the page from the start, so that screen readers
 * already watch it when the first text arrives; screens speak through `Announce` or `useAnnounce`.
 */
export function AnnouncerProvider({ children }: { children: ReactNode }) {
  const [text, setText] = useState('');
  const [parity, setParity] = useState(false);
  const announce = useCallback((next: string) => {
    setText(next);
    // The same words again are a new announcement: a toggled invisible mark makes them change.
    setParity((p) => !p);
  }, []);
  return (
    <AnnouncerContext.Provider value={announce}>
      {children}
      <div role="status" aria-live="polite" aria-atomic="true" data-testid="live-region" className="sr-only">
        {text}
        {text && parity ? '\u00a0' : ''}
      </div>
    </AnnouncerContext.Provider>
  );
}

/** Speaks a text through the live region (nothing outside `AnnouncerProvider`). */
export function useAnnounce(): Announce {
  return useContext(AnnouncerContext);
}

/**
 * Speaks `message` whenever it changes, at most once every `every` ms: changes in between are
 * held, and the latest is spoken when the time is up. An empty message says nothing.
 */
export function Announce({ message, every = 0 }: { message: string; every?: number }) {
  const announce = useAnnounce();
  const last = useRef(-Infinity);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef(message);
  latest.current = message;
  const speak = useMemo(
    () => () => {
      timer.current = null;
      last.current = Date.now();
      if (latest.current) announce(latest.current);
    },
    [announce],
  );

  useEffect(() => {
    if (!message || timer.current) return;
    const wait = last.current + every - Date.now();
    if (wait <= 0) speak();
    else timer.current = setTimeout(speak, wait);
  }, [message, every, speak]);

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  return null;
}
