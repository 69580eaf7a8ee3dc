import { X } from 'lucide-react';
import { m } from 'motion/react';
import { createPortal } from 'react-dom';

export interface FailedFile {
  path: string;
  reason: string;
}

/** Each file that could not be compressed, with the reason; only its close button closes it. */
export function FailedFilesPopup({ failures, onClose }: { failures: FailedFile[]; onClose: () => void }) {
  return createPortal(
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-4">
      <m.div
        role="dialog"
        aria-modal="true"
        aria-label="Files not compressed"
        initial={{ opacity: 0, scale: 0.95 }}
        animate={{ opacity: 1, scale: 1 }}
        className="flex max-h-[80vh] w-full max-w-lg flex-col rounded-lg bg-white p-6 shadow-xl"
      >
        <div className="mb-4 flex items-center justify-between">
          <h3 className="text-lg font-bold text-foreground">Files not compressed</h3>
          <button
            type="button"
            aria-label="Close"
            onClick={onClose}
            className="cursor-pointer rounded-full p-1 text-gray-500 transition-colors hover:bg-gray-100 hover:text-gray-900"
          >
            <X className="h-5 w-5" aria-hidden="true" />
          </button>
        </div>
        <ul aria-label="Failed files" className="min-h-0 flex-1 divide-y overflow-y-auto rounded-lg border">
          {failures.map((f, i) => (
            <li key={`${i}:${f.path}`} className="px-3 py-2">
              <p className="text-sm break-all text-gray-900">{f.path}</p>
              <p className="mt-0.5 text-xs text-red-600">{f.reason}</p>
            </li>
          ))}
        </ul>
      </m.div>
    </div>,
    document.body,
  );
}
