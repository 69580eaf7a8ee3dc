import { Folder } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { sendEvent } from '../../analytics';
import { commands, dialog, errorText } from '../../bridge';
import { isFolder } from '../../bridge/isFolder';
import { useBridgeEvents } from '../../bridge/useBridgeEvents';
import { formatSize } from '../../format';
import { Button, Logo, PopupDialog, SlideUp, TextInput, useAlive, useAnnounce, usePopup } from '../../widgets';
import { FOLDER_SIZE_LIMIT } from './limits';

/** Said when a drop held no folder. */
export const DROP_A_FOLDER = 'Drop a folder to scan it; single photos and videos are added in Files mode.';


export interface FolderSelectionPanelProps {
  /** A folder handed to the window (command line, "Open with", a drop): measured and scanned as if picked. */
  handed?: { path: string } | null;
}

/** Folders mode of the dashboard: pick (or drop) a folder, measure it and move on to the scan. */
export function FolderSelectionPanel({ handed = null }: FolderSelectionPanelProps) {
  const navigate = useNavigate();
  const { showPopup } = usePopup();
  const [folder, setFolder] = useState('');
  const [busy, setBusy] = useState(false);
  const [measured, setMeasured] = useState(0);
  const [tooLarge, setTooLarge] = useState(false);
  const [dropNote, setDropNote] = useState('');
  const alive = useAlive();
  const announce = useAnnounce();
  const working = useRef(false);

  const checkSize = (path: string, size: number) => {
    setMeasured(size);
    if (size > FOLDER_SIZE_LIMIT) setTooLarge(true);
    else navigate('/scanning', { state: { folderPath: path } });
  };

  const selectFolder = async () => {
    sendEvent('SELECT_FOLDER_START');
    let chosen: string | null = null;
    try {
      const picked = await dialog.open({ directory: true });
      chosen = Array.isArray(picked) ? (picked[0] ?? null) : picked;
    } catch (e) {
      sendEvent('SELECT_FOLDER_ERROR', { error: errorText(e) });
    }
    if (typeof chosen !== 'string' || chosen === '') chosen = null;
    sendEvent('SELECT_FOLDER_DONE', { path: chosen ?? 'error' });
    if (!alive.current) return;
    await measure(chosen);
  };

  /** Measures a folder and, within the limit, moves on to its scan. */
  async function measure(chosen: string | null) {
    working.current = true;
    setBusy(true);
    setDropNote('');
    if (chosen) {
      setFolder(chosen);
      const begun = performance.now();
      sendEvent('GET_FOLDER_SIZE_START', { path: chosen });
      try {
        const size = await commands.getFolderSize(chosen);
        sendEvent('GET_FOLDER_SIZE_DONE', {
          path: chosen,
          size,
          formattedSize: formatSize(size),
          time: (performance.now() - begun) / 1000,
        });
        if (alive.current) checkSize(chosen, size);
      } catch (e) {
        sendEvent('GET_FOLDER_SIZE_ERROR', { path: chosen, error: errorText(e) });
        if (alive.current) {
          showPopup({
            title: 'Error Occurred',
            message: 'Default device folders like User or Library cannot be selected. Try again with another folder.',
            positiveLabel: 'Sure',
          });
        }
      }
    }
    working.current = false;
    if (alive.current) setBusy(false);
  }

  // A dropped folder is taken as a picked one; the first folder of a drop, when it holds several.
  useBridgeEvents({
    'window:drag-drop': async (payload) => {
      const paths: unknown = payload?.paths;
      if (!Array.isArray(paths) || paths.length === 0 || working.current) return;
      working.current = true;
      let found: string | null = null;
      for (const p of paths) {
        if (typeof p === 'string' && (await isFolder(p))) {
          found = p;
          break;
        }
      }
      working.current = false;
      if (!alive.current) return;
      if (found) {
        await measure(found);
      } else {
        setDropNote(DROP_A_FOLDER);
        announce(DROP_A_FOLDER);
      }
    },
  });

  useEffect(() => {
    if (handed && !working.current) void measure(handed.path);
    // Each handover is a new object: measured once, when it comes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [handed]);

  return (
    <div className="flex h-full flex-col items-center justify-center p-4">
      <Logo />
      <SlideUp delay={0.2}>
        <h2 className="mb-8 text-center text-lg font-bold text-foreground">Select folder with images and videos</h2>
      </SlideUp>
      <SlideUp delay={0.3} className="flex w-full max-w-md items-center gap-2">
        <TextInput fullWidth readOnly value={folder} placeholder="Select a folder..." title={folder || undefined} aria-label="Folder" />
        <Button
          variant="secondary"
          className="shrink-0 whitespace-nowrap"
          icon={<Folder className="h-4 w-4" aria-hidden="true" />}
          isLoading={busy}
          onClick={selectFolder}
        >
          {busy ? 'Checking size...' : 'Select Folder'}
        </Button>
      </SlideUp>
      <p className="mt-3 text-center text-sm text-gray-500">Or drop a folder anywhere on the window</p>
      {dropNote && (
        <p data-testid="drop-note" className="mt-2 max-w-md text-center text-sm text-gray-700">
          {dropNote}
        </p>
      )}

      <PopupDialog
        open={tooLarge}
        title="Folder too large"
        message={`The selected folder is ${formatSize(measured)}, but we can only handle folders upto 50 GB at a time. Please select a smaller folder or remove some files from it.`}
        positiveLabel="Sure"
        negativeLabel="Cancel"
        onPositive={() => {}}
        onNegative={() => {}}
        onClose={() => setTooLarge(false)}
      />
    </div>
  );
}
