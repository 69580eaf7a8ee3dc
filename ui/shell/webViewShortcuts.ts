// The page is an application window, not a web page: the web view's own shortcuts (reload,
// history, zoom, find, print, caret browsing, the context menu) stay off, while the keyboard
// works the page's controls as in any desktop dialog.

function isTextField(target: EventTarget | null): boolean {
  if (target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLInputElement) {
    return ['text', 'search', 'email', 'url', 'tel', 'password', 'number', ''].includes(target.type);
  }
  return target instanceof HTMLElement && target.isContentEditable;
}

/** Whether a key press would reach one of the web view's own shortcuts. */
export function isWebViewShortcut(e: KeyboardEvent): boolean {
  const mod = e.ctrlKey || e.metaKey;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  switch (key) {
    case 'F5': // reload
    case 'F3': // find again
    case 'F7': // caret browsing
    case 'F12': // inspector
    case 'BrowserBack':
    case 'BrowserForward':
    case 'BrowserRefresh':
    case 'BrowserHome':
      return true;
    case 'ArrowLeft':
    case 'ArrowRight':
    case 'Home':
      return e.altKey; // history, home page
    case 'Backspace':
      return !isTextField(e.target); // back
    case 'a':
      return mod && !isTextField(e.target); // select the whole page
    case 'r': // reload
    case 'f': // find
    case 'g': // find again
    case 'p': // print
    case 's': // save the page
    case 'o': // open a file
    case 'u': // page source
    case '+':
    case '=':
    case '-':
    case '_':
    case '0': // zoom
      return mod;
    case 'i':
      return mod && e.shiftKey; // inspector
    default:
      return false;
  }
}

const onKey = (e: KeyboardEvent) => {
  if (isWebViewShortcut(e)) e.preventDefault();
};
const onWheel = (e: WheelEvent) => {
  if (e.ctrlKey) e.preventDefault(); // zoom
};
const cancel = (e: Event) => e.preventDefault();
const cancelDrag = (e: Event) => {
  e.preventDefault();
  e.stopPropagation();
};

/**
 * Keeps the web view's shortcuts and context menu off, and keeps a file dropped on the page from
 * being opened by the web view (dropped files arrive through the shell's window events instead).
 * Every other key does what it does in any window. Returns the undo, for tests.
 */
export function installShortcutGuard(target: Window = window): () => void {
  const opts = { capture: true, passive: false } as const;
  const handlers: [string, (e: never) => void][] = [
    ['keydown', onKey],
    ['wheel', onWheel],
    ['contextmenu', cancel],
    ['dragenter', cancelDrag],
    ['dragover', cancelDrag],
    ['drop', cancelDrag],
  ];
  for (const [type, handler] of handlers) target.addEventListener(type, handler as EventListener, opts);
  return () => {
    for (const [type, handler] of handlers) target.removeEventListener(type, handler as EventListener, opts);
  };
}
