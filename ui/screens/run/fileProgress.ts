/** A run must have gone on this long, and done this share of its work, before its time left is guessed. */
export const TIME_LEFT_AFTER_S = 10;
export const TIME_LEFT_AFTER_SHARE = 0.05;

const clamp01 = (x: number) => Math.min(Math.max(x, 0), 1);

/**
 * The share of the whole run done, from 0 to 1. The back end's `work_done` weighs each file by
 * its work (photos by bytes, videos by pixels × duration); without it, every file counts the same:
 * `current - 1` files and `fraction` of the current one out of `total`.
 */
export function runShare(workDone: unknown, current: number, total: number, fraction = 0): number {
  if (typeof workDone === 'number' && Number.isFinite(workDone)) return clamp01(workDone);
  if (!(total > 0)) return 0;
  return clamp01((current - 1 + clamp01(fraction)) / total);
}

/**
 * Seconds the whole run still needs, guessed from the share done so far. Null until the guess
 * is steady: after 10 s and 5 % of the work.
 */
export function secondsLeft(elapsedS: number, share: number): number | null {
  if (elapsedS < TIME_LEFT_AFTER_S || !(share >= TIME_LEFT_AFTER_SHARE)) return null;
  return (elapsedS * (1 - clamp01(share))) / share;
}

export function timeLeftText(seconds: number): string {
  if (seconds < 60) return 'less than a minute left';
  if (seconds < 90 * 60) return `about ${Math.round(seconds / 60)} min left`;
  return `about ${Math.round(seconds / 3600)} h left`;
}

/**
 * The line under the bar: "This video: 42%" while a video is encoded, then " · about 3 min left"
 * once a time left is known; for a photo the time left alone ("About 3 min left").
 */
export function progressLine(videoFraction: number | null, leftS: number | null): string {
  const parts: string[] = [];
  if (videoFraction !== null) {
    // Whole percents, rounded down: 100% only once the encode is done.
    parts.push(`This video: ${Math.floor(clamp01(videoFraction) * 100 + 1e-9)}%`);
  }
  if (leftS !== null) parts.push(timeLeftText(leftS));
  const line = parts.join(' · ');
  return line.charAt(0).toUpperCase() + line.slice(1);
}

/** The line under the bar until the first file is under way. */
export function preparingText(count: number | undefined): string {
  if (count === undefined) return 'Preparing files';
  return `Preparing ${count} ${count === 1 ? 'file' : 'files'}`;
}
