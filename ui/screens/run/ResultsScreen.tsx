import { BadgeCheck, CircleAlert, CircleCheck, CircleStop, FolderCheck, List, CirclePause, TriangleAlert } from 'lucide-react';
import { useRef, useState } from 'react';
import { useNavigate, useLocation } from 'react-router';
import { emptyResults, opener, type CompressionResults, type FileAccount } from '../../bridge';
import { formatDuration, formatSize } from '../../format';
import { Announce, Button, Card, Grow, MiddlePath, SlideUp } from '../../widgets';
import { resultsAnnouncement } from './announcements';
import { FailedFilesPopup, type FailedFile } from './FailedFilesPopup';
import { FileListPopup } from './FileListPopup';
import { PutBackPanel } from './PutBackPanel';


/** The accounts of each file; older records have none. */
export function filesOf(r: CompressionResults): FileAccount[] {
  return Array.isArray(r.files) ? r.files.filter((f) => f && typeof f === 'object' && typeof f.input === 'string') : [];
}

/** The tool's own text for each failed input. */
function toolTexts(r: CompressionResults): Map<string, string> {
  const files = Array.isArray(r.failed_files) ? r.failed_files : [];
  const reasons = Array.isArray(r.failed_reasons) ? r.failed_reasons : [];
  const out = new Map<string, string>();
  files.forEach((path, i) => {
    if (typeof reasons[i] === 'string' && reasons[i]) out.set(String(path), reasons[i]);
  });
  return out;
}

/**
 * The failed files with their reasons: the plain sentence from the file's account first, the
 * tool's own text under it; the tool's text alone where no sentence is known.
 */
export function failuresOf(r: CompressionResults): FailedFile[] {
  const files = Array.isArray(r.failed_files) ? r.failed_files : [];
  const tool = toolTexts(r);
  const plain = new Map<string, string>();
  for (const f of filesOf(r)) if (f.outcome === 'failed' && f.reason) plain.set(f.input, f.reason);
  return files.map((p) => {
    const path = String(p);
    const sentence = plain.get(path);
    const detail = tool.get(path) ?? null;
    if (sentence) return { path, reason: sentence, detail: detail === sentence ? null : detail };
    return { path, reason: detail ?? 'Unknown reason', detail: null };
  });
}

export function failuresLine(count: number): string {
  return `${count} ${count === 1 ? 'file' : 'files'} could not be compressed`;
}

export function notStartedLine(count: number): string {
  return `${count} ${count === 1 ? 'file was' : 'files were'} not started`;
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
  const r: CompressionResults = { ...emptyResults(), ...given };
  const copied = `${r.copied_files} ${r.copied_files > 0 ? `(${formatSize(r.copied_files_size)})` : ''}`;
  const failures = failuresOf(r);
  const files = filesOf(r);
  const [shown, setShown] = useState<'failures' | 'files' | null>(null);
  const showFilesButton = useRef<HTMLButtonElement>(null);
  const failuresButton = useRef<HTMLButtonElement>(null);
  // A stop leaves the file it interrupted "stopped" and those after it "not_started".
  const stopped = files.some((f) => f.outcome === 'stopped' || f.outcome === 'not_started');
  const notStarted = files.filter((f) => f.outcome === 'not_started').length;
  const replaced = typeof r.replaced_originals === 'number' ? r.replaced_originals : 0;
  const nothingDone = r.compressed_images + r.compressed_videos + r.copied_files === 0;
  const title = stopped
    ? 'Compression stopped'
    : failures.length > 0 && nothingDone
      ? 'Compression finished with errors'
      : 'Compression Complete!';
  // A run with failures is not shown as a success, whatever else went through.
  const badge = stopped ? 'stopped' : failures.length > 0 ? 'warning' : 'done';
  const TitleIcon = { stopped: CircleStop, warning: TriangleAlert, done: BadgeCheck }[badge];

  const openFolder = () => {
    if (!r.compressed_folder) return;
    opener.reveal(r.compressed_folder).catch(() => {});
  };
  const close = () => {
    // Back to the line that opened the list, for the keyboard.
    (shown === 'files' ? showFilesButton : failuresButton).current?.focus();
    setShown(null);
  };

  // The figures scroll when the window is low; the buttons below them always stay in view.
  return (
    <div className="flex h-full flex-col items-center px-6 pb-6 compact:pb-4">
      <Announce message={resultsAnnouncement(title, r)} />
      <div
        data-testid="results-body"
        className="scroll-cue flex min-h-0 w-full flex-1 flex-col items-center overflow-y-auto pt-12 pb-4 compact:pt-4 compact:pb-3"
      >
        <Grow className="shrink-0">
          <TitleIcon
            data-badge={badge}
            className={`h-20 w-20 compact:h-16 compact:w-16 ${badge === 'warning' ? 'text-red-600' : 'text-accent'}`}
            aria-hidden="true"
          />
        </Grow>
        <SlideUp delay={0.2} className="shrink-0">
          <h2 data-screen-heading tabIndex={-1} className="focus:outline-none mt-4 mb-6 text-lg font-bold text-foreground compact:mb-4">{title}</h2>
        </SlideUp>
        {/* The first line under the title: what could not be compressed, and the way to why. */}
        {failures.length > 0 && (
          <SlideUp delay={0.3} className="-mt-2 mb-6 w-full max-w-md shrink-0 compact:-mt-1 compact:mb-4">
            <button
              ref={failuresButton}
              type="button"
              data-testid="failures"
              onClick={() => setShown('failures')}
              className="flex w-full cursor-pointer items-center gap-2 rounded-lg bg-red-50 px-3 py-2 text-left text-sm font-medium text-red-700 transition-colors hover:bg-red-100"
            >
              <CircleAlert className="h-4 w-4 shrink-0" aria-hidden="true" />
              {failuresLine(failures.length)}
            </button>
          </SlideUp>
        )}
        <SlideUp delay={0.4} className="w-full max-w-md shrink-0">
          <Card bodyClassName="p-6! compact:p-5!">
            <dl className="grid grid-cols-2 gap-6 compact:gap-4">
              <Figure label="Original Size" value={formatSize(r.original_size)} className="text-xl text-gray-900" />
              <Figure label="Compressed Size" value={formatSize(r.compressed_size)} className="text-xl text-accent" />
              <Figure label="Images Compressed" value={String(r.compressed_images)} className="text-lg text-gray-900" />
              <Figure label="Videos Compressed" value={String(r.compressed_videos)} className="text-lg text-gray-900" />
              <Figure label="Files Copied" value={copied} className="text-lg text-gray-900" />
              <Figure label="Time Taken" value={formatDuration(r.time_taken)} className="text-lg text-gray-900" />
            </dl>
            {notStarted > 0 && (
              <p
                data-testid="not-started"
                className="mt-6 flex items-center gap-2 rounded-lg bg-gray-50 px-3 py-2 text-sm font-medium text-gray-700 compact:mt-4"
              >
                <CirclePause className="h-4 w-4 shrink-0" aria-hidden="true" />
                {notStartedLine(notStarted)}
              </p>
            )}
            <div className="my-6 border-t compact:my-4" />
            <div className="flex items-center justify-between">
              <span className="text-sm font-medium text-foreground">Space Saved</span>
              <span data-testid="space-saved" className="text-lg font-bold text-success-text">
                {formatSize(r.original_size - r.compressed_size)}
              </span>
            </div>
            {replaced > 0 && (
              <div className="mt-3 flex items-center justify-between">
                <span className="text-sm font-medium text-foreground">Space Freed</span>
                <span data-testid="space-freed" className="text-lg font-bold text-success-text">
                  {formatSize(r.space_freed ?? 0)}
                </span>
              </div>
            )}
            {r.compressed_folder && (
              <div className="mt-3 flex items-center justify-between gap-4">
                <span className="shrink-0 text-sm font-medium text-foreground">Saved in</span>
                <MiddlePath data-testid="output-path" path={r.compressed_folder} className="text-sm text-gray-600" />
              </div>
            )}
          </Card>
          <div className="mt-4">
            <PutBackPanel run={given ?? r} replaced={replaced} offered={r.can_put_back === true} />
          </div>
        </SlideUp>
      </div>
      <SlideUp delay={0.4} className="w-full max-w-md shrink-0 pt-6 compact:pt-4">
        <div className="grid grid-cols-2 gap-4">
          <Button variant="outline" icon={<FolderCheck className="h-5 w-5" aria-hidden="true" />} onClick={openFolder}>
            Open Folder
          </Button>
          <Button icon={<CircleCheck className="h-5 w-5" aria-hidden="true" />} onClick={() => navigate('/dashboard')}>
            Done
          </Button>
        </div>
        {files.length > 0 && (
          <div className="mt-3 flex justify-center compact:mt-2">
            <button
              ref={showFilesButton}
              type="button"
              data-testid="show-files"
              onClick={() => setShown('files')}
              className="flex cursor-pointer items-center gap-1.5 rounded px-2 py-1 text-sm text-gray-500 transition-colors hover:text-accent"
            >
              <List className="h-4 w-4" aria-hidden="true" />
              Show each file
            </button>
          </div>
        )}
      </SlideUp>
      {shown === 'failures' && <FailedFilesPopup failures={failures} onClose={close} />}
      {shown === 'files' && (
        <FileListPopup files={files} toolTextOf={(input) => toolTexts(r).get(input) ?? null} onClose={close} />
      )}
    </div>
  );
}
