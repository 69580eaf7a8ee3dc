import type { KeyboardEvent } from 'react';

const LINE_PX = 40;

/**
 * Scrolls a focused list by the arrow, page and Home/End keys. The page cancels the keyboard's
 * own scrolling everywhere, so a list meant to be read by keyboard scrolls itself.
 */
export function scrollByKey(e: KeyboardEvent<HTMLElement>): void {
  const el = e.currentTarget;
  const page = Math.max(LINE_PX, el.clientHeight - LINE_PX);
  const moves: Record<string, number> = {
    ArrowDown: LINE_PX,
    ArrowUp: -LINE_PX,
    PageDown: page,
    PageUp: -page,
    ' ': page,
  };
  if (e.key === 'Home') el.scrollTop = 0;
  else if (e.key === 'End') el.scrollTop = el.scrollHeight;
  else if (e.key in moves) el.scrollTop += moves[e.key];
}
