/** A run must have gone on this long before its time left is guessed. */
export const TIME_LEFT_AFTER_S = 10;

/**
 * Seconds the whole run still needs, guessed from how much of it is done: `current - 1` files
 * and `fraction` of the current one out of `total`. Null until the run has gone on for 10 s.
 */
export function secondsLeft(elapsedS: number, current: number, total: number, fraction: number): number | null {
  if (elapsedS < TIME_LEFT_AFTER_S || total <= 0) return null;
  const done = (current - 1 + Math.min(Math.max(fraction, 0), 1)) / total;
  if (!(done > 0)) return null;
  return (elapsedS * (1 - done)) / done;
}

export function timeLeftText(seconds: number): string {
  if (seconds < 60) return 'less than a minute left';
  if (seconds < 90 * 60) return `about ${Math.round(seconds / 60)} min left`;
  return `about ${Math.round(seconds / 3600)} h left`;
}

/** "This video: 42%", then " · about 3 min left" once a time left is known. */
export function fileProgressLine(fraction: number, leftS: number | null): string {
  // Whole percents, rounded down: 100% only once the encode is done.
  const percent = Math.floor(Math.min(Math.max(fraction, 0), 1) * 100 + 1e-9);
  return `This video: ${percent}%${leftS === null ? '' : ` · ${timeLeftText(leftS)}`}`;
}
