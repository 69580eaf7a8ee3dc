import { useEffect, useEffectEvent, type RefObject } from 'react';

const TABBABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

/** The controls inside `root` that Tab reaches, in reading order. */
export function tabbables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(TABBABLE)].filter((e) => !e.closest('[inert],[hidden]'));
}

// Open modals, innermost last: only the top one answers Tab and Escape.
const stack: object[] = [];

export interface ModalFocusOptions {
  /** Escape pressed while this modal is the top one; absent: Escape does nothing. */
  onEscape?: () => void;
}

/**
 * Keeps the keyboard inside a modal while it is on show: focus moves in (to the element marked
 * `data-autofocus`, else the first control, else the panel), Tab and Shift+Tab wrap around
 * inside, and focus goes back to where it was when the modal goes away (to the screen's heading
 * when that is gone).
 */
export function useModalFocus(panel: RefObject<HTMLElement | null>, { onEscape }: ModalFocusOptions = {}): void {
  const escape = useEffectEvent(() => onEscape?.());

  useEffect(() => {
    const root = panel.current;
    if (!root) return;
    const me = {};
    stack.push(me);
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const first = root.querySelector<HTMLElement>('[data-autofocus]:not([disabled])') ?? tabbables(root)[0] ?? root;
    first.focus();

    const onKey = (e: KeyboardEvent) => {
      if (stack[stack.length - 1] !== me || e.defaultPrevented) return;
      if (e.key === 'Escape') {
        e.preventDefault();
        escape();
        return;
      }
      if (e.key !== 'Tab') return;
      const list = tabbables(root);
      if (list.length === 0) {
        e.preventDefault();
        root.focus();
        return;
      }
      const at = list.indexOf(document.activeElement as HTMLElement);
      if (e.shiftKey && at <= 0) {
        e.preventDefault();
        list[list.length - 1].focus();
      } else if (!e.shiftKey && (at === -1 || at === list.length - 1)) {
        e.preventDefault();
        list[0].focus();
      }
    };
    // Focus that lands outside (a click on the page behind) is brought back in.
    const onFocusIn = (e: FocusEvent) => {
      if (stack[stack.length - 1] !== me) return;
      if (e.target instanceof Node && !root.contains(e.target)) (tabbables(root)[0] ?? root).focus();
    };
    document.addEventListener('keydown', onKey);
    document.addEventListener('focusin', onFocusIn);
    return () => {
      document.removeEventListener('keydown', onKey);
      document.removeEventListener('focusin', onFocusIn);
      stack.splice(stack.indexOf(me), 1);
      // The screen changed underneath: its heading, not the page's start.
      if (before?.isConnected) before.focus();
      else if (stack.length === 0) document.querySelector<HTMLElement>('[data-screen-heading]')?.focus();
    };
  }, [panel]);
}
