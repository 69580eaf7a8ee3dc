import { useEffect, useRef } from 'react';
import type { FileAccount } from '../../bridge';
import { formatSize } from '../../format';
import { ClosablePopup } from '../../widgets';
import { scrollByKey } from './keyScroll';

/** The file's name, the last part of its path. */
export function fileName(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] || path;
}

/** The input's name, and the result's name after an arrow when something was written. */
export function namesLine(f: FileAccount): string {
  return typeof f.output === 'string' && f.output ? `${fileName(f.input)} → ${fileName(f.output)}` : fileName(f.input);
}

/** What became of one file, in words; sizes before and after for a compressed one. */
export function outcomeText(f: FileAccount, toolText: string | null): string {
  switch (f.outcome) {
    case 'compressed':
      return `${formatSize(f.original_size)} → ${formatSize(f.result_size ?? 0)}`;
    case 'copied':
      return 'Already compressed, copied as it was';
    case 'kept_original':
      return 'Kept the original: compressing did not make it smaller';
    case 'failed':
      return f.reason || toolText || 'Could not be compressed';
    case 'stopped':
      return 'Stopped while being compressed';
    case 'not_started':
      return 'Not started';
    default:
      return 'Unknown outcome';
  }
}

const TONES: Record<string, string> = {
  compressed: 'text-gray-700',
  failed: 'text-red-600',
  stopped: 'text-gray-500',
  not_started: 'text-gray-500',
};

/** Every queued file, in queue order, with what became of it; its close button or Escape closes it. */
export function FileListPopup({
  files,
  toolTextOf,
  onClose,
}: {
  files: FileAccount[];
  /** The tool's own text for a failed input, used where no plain reason is known. */
  toolTextOf: (input: string) => string | null;
  onClose: () => void;
}) {
  const list = useRef<HTMLUListElement>(null);
  // The page's keyboard does not move focus, so the list takes it to be scrolled by keys.
  useEffect(() => list.current?.focus(), []);
  return (
    <ClosablePopup title="Each file" onClose={onClose} className="flex max-h-[80vh] max-w-lg flex-col">
      <ul
        ref={list}
        tabIndex={0}
        onKeyDown={scrollByKey}
        aria-label="Files in queue order"
        data-testid="file-list"
        className="min-h-0 flex-1 divide-y overflow-y-auto rounded-lg border focus:outline-none focus-visible:ring-2 focus-visible:ring-primary/40"
      >
        {files.map((f, i) => (
          <li key={`${i}:${f.input}`} data-outcome={f.outcome} className="px-3 py-2">
            <p className="text-sm break-all text-gray-900" title={f.output ? `${f.input} → ${f.output}` : f.input}>
              {namesLine(f)}
            </p>
            <p className={`mt-0.5 text-xs ${TONES[f.outcome] ?? 'text-gray-500'}`}>
              {outcomeText(f, f.outcome === 'failed' ? toolTextOf(f.input) : null)}
              {f.replaced === true && ' · the original is in the Trash'}
            </p>
            {typeof f.note === 'string' && f.note && (
              <p data-testid="file-note" className="mt-0.5 text-xs text-gray-700">
                {f.note}
              </p>
            )}
          </li>
        ))}
      </ul>
    </ClosablePopup>
  );
}
