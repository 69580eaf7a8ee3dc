import { Folder } from 'lucide-react';
import { useState } from 'react';
import { useNavigate } from 'react-router';
import { sendEvent } from '../../analytics';
import { commands, dialog, errorText } from '../../bridge';
import { formatSize } from '../../format';
import { Button, Logo, PopupDialog, SlideUp, TextInput, useAlive, usePopup } from '../../widgets';
import { FOLDER_SIZE_LIMIT } from './limits';

/** Folders mode of the dashboard: pick a folder, measure it and move on to the scan. */
export function FolderSelectionPanel() {
  const navigate = useNavigate();
  const { showPopup } = usePopup();
  const [folder, setFolder] = useState('');
  const [busy, setBusy] = useState(false);
  const [measured, setMeasured] = useState(0);
  const [tooLarge, setTooLarge] = useState(false);
  const alive = useAlive();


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
    setBusy(true);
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
    if (alive.current) setBusy(false);
  };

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
