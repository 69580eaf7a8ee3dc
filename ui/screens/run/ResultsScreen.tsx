import { BadgeCheck, CircleAlert, CircleCheck, FolderCheck } from 'lucide-react';
import { useState } from 'react';
import { useNavigate, useLocation } from 'react-router';
import { opener, type CompressionResults } from '../../bridge';
import { formatDuration, formatSize } from '../../format';
import { Button, Card, Grow, SlideUp } from '../../widgets';
import { Announce } from '../../widgets';
import { resultsAnnouncement } from './announcements';
import { FailedFilesPopup, type FailedFile } from './FailedFilesPopup';

const EMPTY_RESULTS: CompressionResults = {
  compressed_folder: '',
  original_size: 0,
  compressed_size: 0,
  compressed_images: 0,
  compressed_videos: 0,
  copied_files: 0,
  copied_files_size: 0,
  failed_files: [],
  time_taken: 0,
  failed_reasons: [],
};

/** The failed files paired with their reasons (a missing reason reads as unknown). */
export function failuresOf(r: CompressionResults): FailedFile[] {
  const files = Array.isArray(r.failed_files) ? r.failed_files : [];
  const reasons = Array.isArray(r.failed_reasons) ? r.failed_reasons : [];
  return files.map((path, i) => ({
    path: String(path),
    reason: typeof reasons[i] === 'string' && reasons[i] ? reasons[i] : 'Unknown reason',
  }));
}

export function failuresLine(count: number): string {
  return `${count} ${count === 1 ? 'file' : 'files'} could not be compressed`;
}

function Figure({ label, value, className }: { label: string; value: string; className: string }) {
  return (
    <div>
      <dt className="text-sm text-gray-500">{label}</dt>
      <dd className={`mt-1 font-bold ${className}`}>{value}</dd>
    </div>
  );
}

export function ResultsScreen() {
  const navigate = useNavigate();
  const location = useLocation();
  const given = (location.state as { results?: Partial<CompressionResults> } | null)?.results;
  const r: CompressionResults = { ...EMPTY_RESULTS, ...given };
  const copied = `${r.copied_files} ${r.copied_files > 0 ? `(${formatSize(r.copied_files_size)})` : ''}`;
  const failures = failuresOf(r);
  const [failuresShown, setFailuresShown] = useState(false);
  const nothingDone = r.compressed_images + r.compressed_videos + r.copied_files === 0;
  const title = failures.length > 0 && nothingDone ? 'Compression finished with errors' : 'Compression Complete!';

  const openFolder = () => {
    if (!r.compressed_folder) return;
    opener.reveal(r.compressed_folder).catch(() => {});
  };

  return (
    <div className="flex h-full flex-col items-center p-6 pt-12">
      <Announce message={resultsAnnouncement(title, r)} />
      <Grow>
        <BadgeCheck className="h-20 w-20 text-accent" aria-hidden="true" />
      </Grow>
      <SlideUp delay={0.2}>
        <h2 className="mt-4 mb-6 text-lg font-bold text-foreground">{title}</h2>
      </SlideUp>
      <SlideUp delay={0.4} className="w-full max-w-md">
        <Card className="mb-6" bodyClassName="p-6!">
          <dl className="grid grid-cols-2 gap-6">
            <Figure label="Original Size" value={formatSize(r.original_size)} className="text-xl text-gray-900" />
            <Figure label="Compressed Size" value={formatSize(r.compressed_size)} className="text-xl text-accent" />
            <Figure label="Images Compressed" value={String(r.compressed_images)} className="text-lg text-gray-900" />
            <Figure label="Videos Compressed" value={String(r.compressed_videos)} className="text-lg text-gray-900" />
            <Figure label="Files Copied" value={copied} className="text-lg text-gray-900" />
            <Figure label="Time Taken" value={formatDuration(r.time_taken)} className="text-lg text-gray-900" />
          </dl>
          {failures.length > 0 && (
            <button
              type="button"
              data-testid="failures"
              onClick={() => setFailuresShown(true)}
              className="mt-6 flex w-full cursor-pointer items-center gap-2 rounded-lg bg-red-50 px-3 py-2 text-left text-sm font-medium text-red-700 transition-colors hover:bg-red-100"
            >
              <CircleAlert className="h-4 w-4 shrink-0" aria-hidden="true" />
              {failuresLine(failures.length)}
            </button>
          )}
          <div className="my-6 border-t" />
          <div className="flex items-center justify-between">
            <span className="text-sm font-medium text-foreground">Space Saved</span>
            <span data-testid="space-saved" className="text-lg font-bold text-success">
              {formatSize(r.original_size - r.compressed_size)}
            </span>
          </div>
        </Card>
        <div className="grid grid-cols-2 gap-4">
          <Button variant="outline" icon={<FolderCheck className="h-5 w-5" aria-hidden="true" />} onClick={openFolder}>
            Open Folder
          </Button>
          <Button icon={<CircleCheck className="h-5 w-5" aria-hidden="true" />} onClick={() => navigate('/dashboard')}>
            Done
          </Button>
        </div>
      </SlideUp>
      {failuresShown && <FailedFilesPopup failures={failures} onClose={() => setFailuresShown(false)} />}
    </div>
  );
}
