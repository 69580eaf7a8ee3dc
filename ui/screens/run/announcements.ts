import type { CompressionResults } from '../../bridge';
import { formatDuration, formatSize } from '../../format';

/** What the live region says while a run goes on: the position and the file's name. */
export function progressAnnouncement(count: string, filePath: string): string {
  if (!filePath) return '';
  const name = filePath.slice(Math.max(filePath.lastIndexOf('/'), filePath.lastIndexOf('\\')) + 1) || filePath;
  return `Compressing file ${count.replace('/', ' of ')}: ${name}`;
}

const count = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** What the live region says when the results are on show. */
export function resultsAnnouncement(title: string, r: CompressionResults): string {
  const failed = Array.isArray(r.failed_files) ? r.failed_files.length : 0;
  const sentences = [
    `Space saved: ${formatSize(r.original_size - r.compressed_size)}`,
    ...((r.replaced_originals ?? 0) > 0
      ? [`${count(r.replaced_originals ?? 0, 'original', 'originals')} moved to the Trash, space freed: ${formatSize(r.space_freed ?? 0)}`]
      : []),
    `${count(r.compressed_images, 'image', 'images')} and ${count(r.compressed_videos, 'video', 'videos')} compressed, ` +
      `${count(r.copied_files, 'file', 'files')} copied`,
    ...(failed > 0 ? [`${count(failed, 'file', 'files')} could not be compressed`] : []),
    `Time taken: ${formatDuration(r.time_taken)}`,
  ];
  return `${/[.!?]$/.test(title) ? title : `${title}.`} ${sentences.join('. ')}.`;
}
