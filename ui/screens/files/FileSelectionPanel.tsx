import { ChevronRight, CirclePlus, Image as ImageIcon, Info, TriangleAlert, Video, X } from 'lucide-react';
import { useCallback, useEffect, useId, useRef, useState, type MouseEvent } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { sendEvent } from '../../analytics';
import { appWindow, dialog, errorText } from '../../bridge';
import { isFolder } from '../../bridge/isFolder';
import { useBridgeEvents } from '../../bridge/useBridgeEvents';
import { formatSize } from '../../format';
import { Button, Card, MiddlePath, useAlive, useAnnounce } from '../../widgets';
import { defaultOutputFolder } from './defaultOutputFolder';
import { FILE_LIMIT, returnedFiles, type FileEntry } from './media';
import { settingsEvent } from './settings';
import { SettingsFields } from './SettingsFields';
import { skippedMessage, type Skipped } from './skipped';
import { SupportedFormatsPopup } from './SupportedFormatsPopup';
import { useFileList } from './useFileList';
import { useSettings } from './useSettings';

const dropHighlight = (dragging: boolean) =>
  dragging ? 'border-accent/50 bg-accent/5' : 'border-gray-300 hover:border-accent/50 hover:bg-accent/5';

// The drop area and the strip take a click anywhere on their surface; the keyboard's way in is
// the one button inside each, named by its own text and described by the hint beside it.
const innerButton = 'inline-flex cursor-pointer items-center justify-center rounded font-medium';

/** The surface's click, unless it came through the button inside (which answers it itself). */
const surfaceClick = (onChoose: () => void) => (e: MouseEvent) => {
  if (!(e.target instanceof Element && e.target.closest('button'))) onChoose();
};

function DropArea({ dragging, onChoose }: { dragging: boolean; onChoose: () => void }) {
  const hint = useId();
  return (
    <div
      data-testid="drop-surface"
      onClick={surfaceClick(onChoose)}
      className={`m-4 flex min-h-0 flex-1 cursor-pointer flex-col items-center justify-center overflow-hidden rounded-lg border-2 border-dashed p-6 text-center transition-colors ${dropHighlight(dragging)}`}
    >
      <span className="mb-4 flex gap-3 short:mb-2">
        <span className="flex h-14 w-14 items-center justify-center rounded-full border border-blue-200 bg-blue-50 short:h-10 short:w-10">
          <ImageIcon className="h-6 w-6 text-blue-600" aria-hidden="true" />
        </span>
        <span className="flex h-14 w-14 items-center justify-center rounded-full border border-purple-200 bg-purple-50 short:h-10 short:w-10">
          <Video className="h-6 w-6 text-purple-600" aria-hidden="true" />
        </span>
      </span>
      <span className="mb-1 block text-lg font-semibold text-gray-900">Add Photos &amp; Videos</span>
      <span id={hint} className="mb-5 block text-sm text-gray-500 short:mb-3">
        {`Drop files here or click to browse (up to ${FILE_LIMIT} files)`}
      </span>
      <button
        type="button"
        data-testid="drop-area"
        aria-describedby={hint}
        onClick={onChoose}
        className={`${innerButton} bg-accent px-4 py-2 text-sm text-on-fill`}
      >
        Choose Files
      </button>
    </div>
  );
}

function AddMoreStrip({ dragging, remaining, onChoose }: { dragging: boolean; remaining: number; onChoose: () => void }) {
  const hint = useId();
  return (
    <div
      data-testid="add-more-surface"
      onClick={surfaceClick(onChoose)}
      className={`flex w-full shrink-0 cursor-pointer items-center gap-2 rounded-lg border-2 border-dashed px-3 py-2 text-left transition-colors ${dropHighlight(dragging)}`}
    >
      <CirclePlus className="h-5 w-5 shrink-0 text-accent" aria-hidden="true" />
      <span id={hint} className="min-w-0 flex-1 truncate text-sm text-gray-600">{`Add or Drop more here (${remaining} left)`}</span>
      <button
        type="button"
        data-testid="add-more"
        aria-describedby={hint}
        onClick={onChoose}
        className={`${innerButton} shrink-0 bg-secondary px-3 py-1.5 text-xs text-on-fill`}
      >
        Add files
      </button>
    </div>
  );
}

/** Says what the last addition left out, until the next one or until dismissed. */
function SkippedNote({ message, onDismiss }: { message: string; onDismiss: () => void }) {
  return (
    <div
      data-testid="skipped-note"
      className="mb-3 flex shrink-0 items-start gap-2 rounded-lg border border-warning/50 bg-warning/10 px-3 py-2 text-sm text-foreground"
    >
      <TriangleAlert className="mt-0.5 h-4 w-4 shrink-0 text-warning" aria-hidden="true" />
      <p className="min-w-0 flex-1">{message}</p>
      <button
        type="button"
        aria-label="Dismiss"
        onClick={onDismiss}
        className="shrink-0 cursor-pointer rounded-full p-0.5 text-gray-500 hover:bg-gray-100 hover:text-gray-900"
      >
        <X className="h-4 w-4" aria-hidden="true" />
      </button>
    </div>
  );
}

function FileRow({ entry, onRemove }: { entry: FileEntry; onRemove: (path: string) => void }) {
  const image = entry.type === 'image';
  const Icon = image ? ImageIcon : Video;
  return (
    <li className="flex items-center gap-3 px-3 py-2 transition-colors hover:bg-gray-50">
      <span className="flex h-8 w-8 shrink-0 items-center justify-center rounded-md bg-blue-50">
        <Icon
          className={`h-4 w-4 ${image ? 'text-blue-600' : 'text-purple-600'}`}
          role="img"
          aria-label={image ? 'image' : 'video'}
        />
      </span>
      <span title={entry.name} className="min-w-0 flex-1 truncate text-sm text-gray-900">
        {entry.name}
      </span>
      <span className="shrink-0 text-xs text-gray-500">{formatSize(entry.size)}</span>
      <button
        type="button"
        title="Remove"
        aria-label={`Remove ${entry.name}`}
        onClick={() => onRemove(entry.path)}
        className="shrink-0 cursor-pointer rounded-full p-1 text-gray-500 transition-colors hover:bg-red-50 hover:text-red-500"
      >
        <X className="h-4 w-4" aria-hidden="true" />
      </button>
    </li>
  );
}

function OutputFolderBox({ folder, onChoose }: { folder: string; onChoose: () => void }) {
  const ids = useId();
  // Named by its label and everything it shows: the whole path, and what a press does. The path
  // keeps its end, the part that tells folders apart, in view.
  return (
    <div>
      <div id={`${ids}-label`} className="mb-1.5 text-sm font-medium text-gray-700">
        Output Folder
      </div>
      <button
        type="button"
        data-testid="output-folder"
        aria-labelledby={`${ids}-label ${ids}-path ${ids}-hint`}
        onClick={onChoose}
        className="flex w-full cursor-pointer items-center gap-2 rounded-lg border border-gray-300 bg-surface px-3 py-2 text-left transition-colors hover:border-accent/50 hover:bg-accent/5"
      >
        <span className="block min-w-0 flex-1">
          <MiddlePath id={`${ids}-path`} data-testid="output-folder-path" path={folder} className="text-sm text-foreground" />
          {/* The button's text reads as its name does: the path, then the hint, apart. */}{' '}
          <span id={`${ids}-hint`} className="mt-0.5 block text-xs text-gray-500">
            Click to change location
          </span>
        </span>
        <ChevronRight className="h-4 w-4 shrink-0 text-gray-400" aria-hidden="true" />
      </button>
    </div>
  );
}

export interface FileSelectionPanelProps {
  /** Told how many files are listed, whenever that changes. */
  onCountChange?: (count: number) => void;
  /** Paths handed to the window ("Open with") that the panel takes as if dropped when shown. */
  handedPaths?: string[];
  /** Told of a lone folder handed to the window while no file is listed: it is for a folder run. */
  onFolderHanded?: (path: string) => void;
}

/** Files mode of the dashboard: gather files, pick settings and an output folder, start a run. */
export function FileSelectionPanel({ onCountChange, handedPaths = [], onFolderHanded }: FileSelectionPanelProps) {
  const navigate = useNavigate();
  const location = useLocation();
  // A run that could not start hands its list back, so nothing chosen is lost.
  const [returned] = useState(() => returnedFiles(location.state));
  const { entries, addPaths, removePath, latest } = useFileList(returned);
  const { settings, change, ready, savedFolder } = useSettings();
  const [outputFolder, setOutputFolder] = useState('');
  const [dragging, setDragging] = useState(false);
  const [formatsShown, setFormatsShown] = useState(false);
  const [starting, setStarting] = useState(false);
  const [skipped, setSkipped] = useState('');
  const alive = useAlive();
  const announce = useAnnounce();
  const folderChosen = useRef(false);
  const [handed] = useState(handedPaths);

  // The kept output folder, else the default one (looked up, and made, only when needed).
  useEffect(() => {
    if (savedFolder === undefined) return;
    let active = true;
    (async () => {
      const folder = savedFolder ?? (await defaultOutputFolder());
      if (active && folder && !folderChosen.current) setOutputFolder(folder);
    })();
    return () => {
      active = false;
    };
  }, [savedFolder]);

  useEffect(() => {
    onCountChange?.(entries.length);
  }, [entries.length, onCountChange]);

  /** Adds paths and says in one message what was left out (or clears the last message). */
  const add = useCallback(
    async (paths: string[]) => {
      const left: Skipped = await addPaths(paths);
      if (!alive.current) return;
      const message = skippedMessage(left);
      setSkipped(message);
      if (message) announce(message);
    },
    [addPaths, alive, announce],
  );

  // Files handed to the window: those waiting when the panel is shown, and each later handover.
  const takeHanded = useCallback(
    async (given: string[]) => {
      let waiting: string[] = [];
      try {
        const answer: unknown = await appWindow.openedFiles();
        if (Array.isArray(answer)) waiting = answer;
      } catch {
        // The shell offers none: only what the event carried.
      }
      const paths = [...new Set([...given, ...waiting])].filter((p): p is string => typeof p === 'string');
      if (paths.length === 0 || !alive.current) return;
      // "parvula FOLDER" opens the folder flow on it; with files listed, its files join them.
      if (paths.length === 1 && latest().length === 0 && onFolderHanded && (await isFolder(paths[0]))) {
        if (alive.current) onFolderHanded(paths[0]);
        return;
      }
      sendEvent('FILES_SELECTED', { type: 'opened' });
      await add(paths);
    },
    [add, alive, latest, onFolderHanded],
  );

  useEffect(() => {
    void takeHanded(handed);
  }, [handed, takeHanded]);

  useBridgeEvents({
    'window:open-files': (payload) => {
      const paths: unknown = payload?.paths;
      void takeHanded(Array.isArray(paths) ? paths : []);
    },
  });

  // Dropped files arrive through the shell's window events, wherever on the window they land.
  useBridgeEvents(
    {
      'window:drag-enter': () => setDragging(true),
      'window:drag-leave': () => setDragging(false),
      'window:drag-drop': (payload) => {
        // The shell's payload is checked, not trusted.
        const paths: unknown = payload?.paths;
        if (!Array.isArray(paths)) return;
        setDragging(false);
        sendEvent('FILES_SELECTED', { type: 'drag' });
        if (paths.length > 0) void add(paths.filter((p): p is string => typeof p === 'string'));
      },
    },
    { onFailure: (e) => sendEvent('FILES_SELECTED_ERROR', { error: errorText(e) }) },
  );

  const chooseFiles = useCallback(async () => {
    let picked: string | string[] | null;
    try {
      picked = await dialog.open({ multiple: true });
    } catch (e) {
      sendEvent('FILES_SELECTED_ERROR', { error: errorText(e) });
      return;
    }
    if (picked === null || picked === undefined) return;
    const paths = Array.isArray(picked) ? picked : [picked];
    sendEvent('FILES_SELECTED', { type: 'manual' });
    await add(paths);
  }, [add]);

  const chooseOutputFolder = useCallback(async () => {
    let picked: string | string[] | null;
    try {
      picked = await dialog.open({ directory: true, ...(outputFolder && { defaultPath: outputFolder }) });
    } catch {
      return;
    }
    const folder = Array.isArray(picked) ? (picked.length === 1 ? picked[0] : null) : picked;
    if (typeof folder === 'string' && alive.current) {
      folderChosen.current = true;
      setOutputFolder(folder);
      change({}, folder);
    }
  }, [alive, change, outputFolder]);

  const start = useCallback(async () => {
    setStarting(true);
    const files = latest();
    const filePaths = files.map((e) => e.path);
    const chosen = await ready();
    sendEvent('START_COMPRESSION_CLICKED', { type: 'files', settings: settingsEvent(chosen) });
    // The compressing screen hands the list to the back end and shows how it goes from the start.
    if (alive.current) {
      navigate('/compressing', {
        state: { type: 'files', files, setup: { outFolderPath: outputFolder, filePaths, settings: chosen } },
      });
    }
  }, [alive, latest, navigate, outputFolder, ready]);

  const hasFiles = entries.length > 0;
  // No folder (the default is still being looked up, or none could be found): nowhere to write.
  const canStart = hasFiles && outputFolder.trim() !== '';

  // The first files turn the drop area into the list and the settings (and the last one
  // removed turns them back): the control that had the keyboard went with them, so the next
  // step takes it rather than the page's start.
  const panel = useRef<HTMLDivElement>(null);
  const hadFiles = useRef(hasFiles);
  useEffect(() => {
    if (hadFiles.current === hasFiles) return;
    hadFiles.current = hasFiles;
    if (document.activeElement && document.activeElement !== document.body) return;
    const next = hasFiles ? ['[data-start]:not([disabled])', '[data-testid="add-more"]'] : ['[data-testid="drop-area"]'];
    for (const css of next) {
      const found = panel.current?.querySelector<HTMLElement>(css);
      if (found) return found.focus();
    }
  }, [hasFiles]);

  return (
    <div ref={panel} className="flex h-full gap-4 p-4 pt-0">
      <Card
        accentBorder
        className={`min-h-0 min-w-0 ${hasFiles ? 'flex-[2]' : 'flex-1'}`}
        bodyClassName={`flex min-h-0 flex-1 flex-col ${hasFiles ? '' : 'p-0!'}`}
        title="Select files to compress"
        titleAside={
          <button
            type="button"
            title="Supported formats"
            aria-label="Supported formats"
            onClick={() => setFormatsShown(true)}
            className="flex h-5 w-5 shrink-0 cursor-pointer items-center justify-center rounded-full bg-gray-100 text-gray-500 transition-colors hover:bg-accent/10 hover:text-accent"
          >
            <Info className="h-3.5 w-3.5" aria-hidden="true" />
          </button>
        }
        headerRight={<span data-testid="file-count" className="shrink-0 text-sm text-gray-500">{`${entries.length}/${FILE_LIMIT}`}</span>}
      >
        {skipped && (
          <div className={hasFiles ? '' : 'mx-4 mt-4'}>
            <SkippedNote message={skipped} onDismiss={() => setSkipped('')} />
          </div>
        )}
        {hasFiles ? (
          <>
            <AddMoreStrip dragging={dragging} remaining={FILE_LIMIT - entries.length} onChoose={chooseFiles} />
            <ul aria-label="Selected files" className="mt-3 min-h-0 flex-1 divide-y overflow-y-auto rounded-lg border bg-surface">
              {entries.map((entry) => (
                <FileRow key={entry.path} entry={entry} onRemove={removePath} />
              ))}
            </ul>
            <div className="mt-3 shrink-0 rounded-lg bg-gray-50 px-3 py-2 text-xs text-gray-600">
              Note: If a file can&apos;t be compressed any further, it will be simply copied
            </div>
          </>
        ) : (
          <DropArea dragging={dragging} onChoose={chooseFiles} />
        )}
      </Card>

      {hasFiles && (
        <Card accentBorder className="min-h-0 min-w-0 flex-1" title="Settings" bodyClassName="flex min-h-0 flex-1 flex-col">
          {/* The choices scroll in a short window; the start button stays in view below them. */}
          <div className="scroll-cue -m-1 min-h-0 flex-1 space-y-4 overflow-y-auto p-1">
            <SettingsFields settings={settings} onChange={(patch) => change(patch)} />
            {/* Replacing results are written beside their originals: no folder of their own. */}
            {settings.replace_originals ? (
              <p data-testid="replace-in-place" className="text-sm text-gray-700">
                Results take the originals&apos; places, each in its own folder
              </p>
            ) : (
              <OutputFolderBox folder={outputFolder} onChoose={chooseOutputFolder} />
            )}
          </div>
          {/* Outside the scrolling choices, so that it never lies over one of them. */}
          <div className="shrink-0 pt-4">
            <Button data-start variant="accent" size="lg" fullWidth disabled={!canStart} isLoading={starting} onClick={start}>
              Parvula All
            </Button>
          </div>
        </Card>
      )}

      {formatsShown && <SupportedFormatsPopup onClose={() => setFormatsShown(false)} />}
    </div>
  );
}
