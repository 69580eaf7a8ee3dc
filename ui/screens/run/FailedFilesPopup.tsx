import { ClosablePopup } from '../../widgets';

export interface FailedFile {
  path: string;
  reason: string;
}

/** Each file that could not be compressed, with the reason; only its close button closes it. */
export function FailedFilesPopup({ failures, onClose }: { failures: FailedFile[]; onClose: () => void }) {
  return (
    <ClosablePopup title="Files not compressed" onClose={onClose} className="flex max-h-[80vh] max-w-lg flex-col">
      <ul aria-label="Failed files" className="min-h-0 flex-1 divide-y overflow-y-auto rounded-lg border">
        {failures.map((f, i) => (
          <li key={`${i}:${f.path}`} className="px-3 py-2">
            <p className="text-sm break-all text-gray-900">{f.path}</p>
            <p className="mt-0.5 text-xs text-red-600">{f.reason}</p>
          </li>
        ))}
      </ul>
    </ClosablePopup>
  );
}
