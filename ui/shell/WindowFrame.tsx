import type { ReactNode } from 'react';

/** The window-sized frame every screen is drawn in; nothing scrolls at this level. */
export function WindowFrame({ children }: { children: ReactNode }) {
  return (
    <div className="h-screen w-screen overflow-hidden border border-gray-300 bg-linear-to-b from-slate-300 to-slate-200 shadow-lg">
      <div className="h-full overflow-hidden bg-surface p-4">{children}</div>
    </div>
  );
}
