const TEXT_INPUT_TYPES = new Set(['text', 'search', 'email', 'url', 'tel', 'password', 'number', '']);

function isTextInput(target: EventTarget | null): boolean {
  if (target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLInputElement) return TEXT_INPUT_TYPES.has(target.type);
  return false;
}

const cancelKey = (e: KeyboardEvent) => {
  if (!isTextInput(e.target)) e.preventDefault();
};
const cancel = (e: Event) => e.preventDefault();
const cancelDrag = (e: Event) => {
  e.preventDefault();
  e.stopPropagation();
};

/**
 * Makes the page behave like a native window: the keyboard works only in text inputs, there is
 * no context menu, and a file dropped on the page never makes the web view open it (dropped
 * files arrive through the shell's window events instead). Returns the undo, for tests.
 */
export function installInputSuppression(target: Window = window): () => void {
  const opts = { capture: true } as const;
  const handlers: [string, (e: never) => void][] = [
    ['keydown', cancelKey],
    ['keypress', cancelKey],
    ['keyup', cancelKey],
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
