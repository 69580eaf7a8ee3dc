import { FILE_LIMIT } from './media';

/** What one addition left out, by reason. Duplicates are not counted: they are already listed. */
export interface Skipped {
  folders: number;
  /** Files whose type is not supported. */
  unsupported: number;
  /** Their extensions, lower-case with the dot, each once, in the order met. */
  extensions: string[];
  /** Supported files past the file limit. */
  beyondLimit: number;
  /** Files whose details could not be read (gone, or not allowed). */
  unreadable: number;
}

export const NOTHING_SKIPPED: Skipped = { folders: 0, unsupported: 0, extensions: [], beyondLimit: 0, unreadable: 0 };

const count = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/**
 * One short sentence saying how many items were left out and why, e.g. "2 items were skipped:
 * 1 folder, 1 unsupported file (.gif)"; empty when nothing was.
 */
export function skippedMessage(s: Skipped): string {
  const parts: string[] = [];
  if (s.folders) parts.push(count(s.folders, 'folder', 'folders'));
  if (s.unsupported) {
    const shown = s.extensions.slice(0, 3).join(', ') + (s.extensions.length > 3 ? ', …' : '');
    parts.push(count(s.unsupported, 'unsupported file', 'unsupported files') + (shown ? ` (${shown})` : ''));
  }
  if (s.unreadable) parts.push(count(s.unreadable, 'file that could not be read', 'files that could not be read'));
  if (s.beyondLimit) parts.push(count(s.beyondLimit, 'file', 'files') + ` beyond the ${FILE_LIMIT}-file limit`);
  const total = s.folders + s.unsupported + s.unreadable + s.beyondLimit;
  if (total === 0) return '';
  return `${count(total, 'item was', 'items were')} skipped: ${parts.join(', ')}`;
}
