import { useEffect, useRef } from 'react';
import { ClosablePopup } from '../../widgets';
import { scrollByKey } from './keyScroll';

export interface FailedFile {
  path: string;
  /** In plain words where known, else the tool's own text. */
  reason: string;
  /** The tool's own text, in small print under a plain reason; null when `reason` is that text. */
  detail: string | null;
}

/** Each file that could not be compressed, with the reason; its close button or Escape closes it. */
export function FailedFilesPopup({ failures, onClose }: { failures: FailedFile[]; onClose: () => void }) {
  const list = useRef<HTMLUListElement>(null);
  // The page's keyboard does not move focus, so the list takes it to be scrolled by keys.
  useEffect(() => list.current?.focus(), []);
  return (
    <ClosablePopup
      title="Files not compressed"
      onClose={onClose}
      className="flex max-h-[80vh] max-w-lg flex-col"
    >
      <ul
        ref={list}
        tabIndex={0}
        onKeyDown={scrollByKey}
        aria-label="Failed files"
        className="min-h-0 flex-1 divide-y overflow-y-auto rounded-lg border focus:outline-none focus-visible:ring-2 focus-visible:ring-primary/40"
      >
        {failures.map((f, i) => (
          <li key={`${i}:${f.path}`} className="px-3 py-2">
            <p className="text-sm break-all text-gray-900">{f.path}</p>
            <p className="mt-0.5 text-xs text-red-600">{f.reason}</p>
            {f.detail && <p className="mt-0.5 text-[11px] leading-4 break-all text-gray-500">{f.detail}</p>}
          </li>
        ))}
      </ul>
    </ClosablePopup>
  );
}
