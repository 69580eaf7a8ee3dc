import { Outlet } from 'react-router';
import { FEEDBACK_URL, openFeedback } from './feedback';

/** The screen area above a footer with the feedback link. */
export function AppLayout() {
  return (
    <div className="flex h-full flex-col">
      {/* A window too small for a screen scrolls it rather than cutting it off. */}
      <main data-screen className="scroll-cue flex h-[calc(100%-3rem)] min-h-0 flex-col overflow-y-auto">
        <Outlet />
      </main>
      <footer className="flex h-12 shrink-0 items-center justify-center py-4">
        <a
          href={FEEDBACK_URL}
          target="_blank"
          rel="noreferrer"
          onClick={(e) => {
            e.preventDefault();
            openFeedback();
          }}
          className="text-xs text-gray-500 transition-colors hover:text-accent/80"
        >
          Facing issues? <span className="underline">Report Here</span>
        </a>
      </footer>
    </div>
  );
}
