import { useEffect, useRef } from 'react';
import { useLocation } from 'react-router';
import { tabbables, useAnnounce } from '../widgets';

/**
 * On every screen change, moves the keyboard to the new screen (its heading marked
 * `data-screen-heading`, else its first control) and says the screen's name once through the
 * live region, which also drops whatever the screen before left in it. Screens whose name is
 * `null` speak for themselves. Nothing moves while a popup holds the keyboard.
 */
export function ScreenFocus({ names }: { names: Record<string, string | null> }) {
  const location = useLocation();
  const announce = useAnnounce();
  const done = useRef<string | null>(null);

  useEffect(() => {
    if (done.current === location.key) return;
    done.current = location.key;
    const name = names[location.pathname];
    if (name) announce(name);
    if (document.querySelector('[aria-modal="true"]')) return;
    const root = document.querySelector<HTMLElement>('[data-screen]') ?? document.body;
    const target = root.querySelector<HTMLElement>('[data-screen-heading]') ?? tabbables(root)[0];
    target?.focus({ preventScroll: true });
  }, [announce, location.key, location.pathname, names]);
  return null;
}
