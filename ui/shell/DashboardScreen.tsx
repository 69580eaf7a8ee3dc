import { useState } from 'react';
import { appWindow } from '../bridge';
import { isFolder } from '../bridge/isFolder';
import { useBridgeEvents } from '../bridge/useBridgeEvents';
import { FileSelectionPanel } from '../screens/files/FileSelectionPanel';
import { FolderSelectionPanel } from '../screens/folders/FolderSelectionPanel';
import { PutBackPanel } from '../screens/run/PutBackPanel';
import { usePutBackOffer } from '../screens/run/putBackOffer';
import { PopupDialog } from '../widgets';

type Mode = 'files' | 'folders';

/** The dashboard's heading, for screen readers: the panels below have their own. */
export const DASHBOARD_NAME = 'Choose files or a folder to compress';

const MODES: Array<{ mode: Mode; label: string }> = [
  { mode: 'files', label: 'Files' },
  { mode: 'folders', label: 'Folders' },
];

function ModeSwitch({ mode, onChange }: { mode: Mode; onChange: (mode: Mode) => void }) {
  return (
    <div
      role="tablist"
      aria-label="Mode"
      className="inline-flex rounded-full bg-gray-100 p-1 shadow-inner"
      onKeyDown={(e) => {
        // Arrows move between the two tabs, as screen readers announce for a tab list.
        const to = { ArrowLeft: 0, Home: 0, ArrowRight: 1, End: 1 }[e.key];
        if (to === undefined) return;
        e.preventDefault();
        const tabs = e.currentTarget.querySelectorAll<HTMLElement>('[role="tab"]');
        tabs[to]?.focus();
        onChange(MODES[to].mode);
      }}
    >
      {MODES.map(({ mode: m, label }) => {
        const selected = m === mode;
        return (
          <button
            key={m}
            type="button"
            role="tab"
            aria-selected={selected}
            onClick={() => onChange(m)}
            className={[
              'cursor-pointer rounded-full px-4 py-1 text-sm font-medium transition-colors duration-150',
              selected ? 'bg-surface text-violet-600 shadow-segment' : 'text-gray-600 hover:text-accent',
            ].join(' ')}
          >
            {label}
          </button>
        );
      })}
    </div>
  );
}

export function DashboardScreen() {
  // Always opens in Files mode; switching discards the other panel with all its state.
  const [mode, setMode] = useState<Mode>('files');
  const [fileCount, setFileCount] = useState(0);
  const [askDiscard, setAskDiscard] = useState(false);
  // The last run's way back stays offered here after its results are left.
  const offer = usePutBackOffer();
  const [lastRun] = useState(offer);
  // Files handed to the window while in Folders mode, for the file panel to take.
  const [handed, setHanded] = useState<string[]>([]);
  // A folder handed to the window, for the folder panel to measure and scan.
  const [handedFolder, setHandedFolder] = useState<{ path: string } | null>(null);

  const show = (next: Mode) => {
    setHanded([]);
    setHandedFolder(null);
    setFileCount(0);
    setMode(next);
  };

  const switchTo = (next: Mode) => {
    if (next === mode) return;
    // A listed file is work the user did: it is not thrown away without asking.
    if (next === 'folders' && fileCount > 0) {
      setAskDiscard(true);
      return;
    }
    show(next);
  };
  // Files handed over ("Open with") go to the file list; the file panel listens while it is shown.
  // A lone folder stays here and is scanned.
  useBridgeEvents(
    {
      'window:open-files': async (payload) => {
        const given: unknown = payload?.paths;
        let waiting: unknown = [];
        try {
          waiting = await appWindow.openedFiles();
        } catch {
          // The shell offers none: only what the event carried.
        }
        const paths = [...new Set([...(Array.isArray(given) ? given : []), ...(Array.isArray(waiting) ? waiting : [])])].filter(
          (p): p is string => typeof p === 'string',
        );
        if (paths.length === 1 && (await isFolder(paths[0]))) {
          setHandedFolder({ path: paths[0] });
          return;
        }
        setHanded(paths);
        setMode('files');
      },
    },
    { enabled: mode === 'folders' },
  );

  const folderHanded = (path: string) => {
    setHanded([]);
    setFileCount(0);
    setHandedFolder({ path });
    setMode('folders');
  };

  return (
    <div className="flex h-full flex-col pt-2">
      <h1 data-screen-heading tabIndex={-1} className="sr-only">
        {DASHBOARD_NAME}
      </h1>
      <div className="grid shrink-0 grid-cols-3 items-center py-4 short:py-2">
        <div />
        <div className="flex justify-center">
          <ModeSwitch mode={mode} onChange={switchTo} />
        </div>
        <div />
      </div>
      {lastRun && (
        <div className="mx-auto mb-3 w-full max-w-md shrink-0 px-4">
          <PutBackPanel
            run={lastRun.run}
            replaced={lastRun.replaced}
            offered
            intro={`The last run moved ${lastRun.replaced === 1 ? '1 original' : `${lastRun.replaced} originals`} to the Trash.`}
          />
        </div>
      )}
      <div className="min-h-0 flex-1">
        {mode === 'files' ? (
          <FileSelectionPanel key="files" onCountChange={setFileCount} handedPaths={handed} onFolderHanded={folderHanded} />
        ) : (
          <FolderSelectionPanel key="folders" handed={handedFolder} />
        )}
      </div>
      <PopupDialog
        open={askDiscard}
        title="Discard the file list?"
        message={`Switching to Folders removes the ${fileCount === 1 ? 'file' : `${fileCount} files`} you listed. The files themselves are not touched.`}
        positiveLabel="Discard files"
        negativeLabel="Keep files"
        onPositive={() => show('folders')}
        onNegative={() => {}}
        onClose={() => setAskDiscard(false)}
      />
    </div>
  );
}
