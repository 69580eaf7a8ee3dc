import { Outlet } from 'react-router';
import { FEEDBACK_URL, openFeedback } from './feedback';

/** The screen area above a footer with the feedback link. */
export function AppLayout() {
  return (
    <div className="flex h-full flex-col">
      <main className="flex h-[calc(100%-3rem)] flex-col">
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
