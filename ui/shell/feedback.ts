import { opener } from '../bridge';

/** Where "Report Here" leads; a build setting. */
export const FEEDBACK_URL: string = import.meta.env.VITE_FEEDBACK_URL || 'https://parvula.app/feedback';

/** Opens the feedback page in the user's browser. */
export function openFeedback(): void {
  opener.openUrl(FEEDBACK_URL).catch(() => {
    // Outside the application window (a plain browser) the link opens as any other.
    window.open(FEEDBACK_URL, '_blank', 'noopener,noreferrer');
  });
}
