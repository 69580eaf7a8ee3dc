import { BadgeCheck, CircleCheck, FolderCheck } from 'lucide-react';
import { useNavigate, useLocation } from 'react-router';
import { opener, type CompressionResults } from '../../bridge';
import { formatDuration, formatSize } from '../../format';
import { Button, Card, Grow, SlideUp } from '../../widgets';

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
};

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

  const openFolder = () => {
    if (!r.compressed_folder) return;
    opener.reveal(r.compressed_folder).catch(() => {});
  };

  return (
    <div className="flex h-full flex-col items-center p-6 pt-12">
      <Grow>
        <BadgeCheck className="h-20 w-20 text-accent" aria-hidden="true" />
      </Grow>
      <SlideUp delay={0.2}>
        <h2 className="mt-4 mb-6 text-lg font-bold text-foreground">Compression Complete!</h2>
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
    </div>
  );
}
