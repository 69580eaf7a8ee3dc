import { CircleStop } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { sendEvent } from '../../analytics';
import { appWindow, commands, dialog, errorText } from '../../bridge';
import { useBridgeEvents } from '../../bridge/useBridgeEvents';
import { Button, FadeIn, Logo, PathLine, PopupDialog, ProgressBar, SlideUp, useAlive, usePopup } from '../../widgets';
import { Announce, ANNOUNCE_EVERY_MS } from '../../widgets';
import { settingsIn } from '../files/settings';
import { progressAnnouncement } from './announcements';
import { preparingText, progressLine, runShare, secondsLeft } from './fileProgress';
import { withdrawPutBack } from './putBackOffer';
import { fileRunSetup } from './setup';

export function CompressingScreen() {
  const navigate = useNavigate();
  const location = useLocation();
  const stateType = (location.state as { type?: unknown } | null)?.type;
  const type = typeof stateType === 'string' ? stateType : '';
  // A file run's list, handed back to the dashboard if the run cannot start.
  const files = (location.state as { files?: unknown } | null)?.files;
  // A file run's list is handed to the back end here, so that this screen is on show at once.
  const [setup] = useState(() => fileRunSetup((location.state as { setup?: unknown } | null)?.setup));
  // A folder run's choices from its scan results; a file run's were given with its list.
  const settings = settingsIn((location.state as { settings?: unknown } | null)?.settings);
  const { showPopup } = usePopup();

  const [percent, setPercent] = useState(0);
  const [fileName, setFileName] = useState('');
  const [count, setCount] = useState('');
  // Listening from the start: the run is asked for once the back end has the listeners.
  const [compressing, setCompressing] = useState(true);
  // Until the run's first file is under way.
  const [preparing, setPreparing] = useState(true);
  const [confirmOpen, setConfirmOpen] = useState(false);
  // How far the current video's encode is; null for a photo.
  const [videoFraction, setVideoFraction] = useState<number | null>(null);
  // The whole run's time left, once the guess is steady.
  const [leftS, setLeftS] = useState<number | null>(null);
  const position = useRef({ current: 0, total: 0 });
  const runStartedAt = useRef<number | null>(null);
  const started = useRef(false);
  const asking = useRef(false);
  const alive = useAlive();

  const guessLeft = (share: number) =>
    runStartedAt.current === null ? null : secondsLeft((Date.now() - runStartedAt.current) / 1000, share);

  // Progress, while the run lasts. The two registrations stand alone: one failing leaves the other.
  const listening = useBridgeEvents(
    {
      'compression:progress': (progress) => {
        if (!progress || typeof progress !== 'object') return;
        const { file_name, current, total, work_done } = progress;
        setPreparing(false);
        setFileName(typeof file_name === 'string' ? file_name : '');
        const share = runShare(work_done, current, total);
        // Without the back end's share of work, files count alike. Multiplying first keeps exact
        // halves exact (29/200·100 would give 14.499…), so they round up.
        setPercent(typeof work_done === 'number' ? share * 100 : total > 0 ? ((current - 1) * 100) / total : 0);
        setCount(`${current}/${total}`);
        position.current = { current, total };
        setVideoFraction(null);
        setLeftS(guessLeft(share));
      },
    },
    { enabled: compressing },
  );
  const listeningToFiles = useBridgeEvents(
    {
      'compression:file-progress': (progress) => {
        if (!progress || typeof progress !== 'object') return;
        const { current, fraction, work_done } = progress;
        // Only for the file on show: a late report of the one before changes nothing.
        if (current !== position.current.current || typeof fraction !== 'number') return;
        setVideoFraction(fraction);
        const share = runShare(work_done, current, position.current.total, fraction);
        // The bar moves within a video only when the back end weighs the work.
        if (typeof work_done === 'number') setPercent(share * 100);
        setLeftS(guessLeft(share));
      },
    },
    { enabled: compressing },
  );

  // A folder's queue is ready: its run counts as started when the screen shows; a file run's once
  // its list is set up.
  const told = useRef(false);
  useEffect(() => {
    if (told.current || setup) return;
    told.current = true;
    sendEvent('COMPRESSION_START', { type });
  }, [setup, type]);

  useEffect(() => {
    if (started.current || !listening || !listeningToFiles) return;
    started.current = true;
    (async () => {
      // The last run's originals can no longer be put back once another run starts.
      withdrawPutBack();
      if (setup) {
        try {
          await commands.setupFilesCompression(setup.outFolderPath, setup.filePaths, setup.settings);
        } catch (e) {
          sendEvent('START_COMPRESSION_ERROR', { type: 'files', error: errorText(e) });
          if (alive.current) {
            setCompressing(false);
            navigate('/dashboard', { state: Array.isArray(files) ? { files } : undefined });
            showPopup({ title: 'Sorry!', message: 'Something went wrong. Please try again later or contact support.' });
          }
          return;
        }
        if (!alive.current) return;
        sendEvent('COMPRESSION_START', { type });
      }
      try {
        runStartedAt.current = Date.now();
        const results = await commands.startCompression(settings ?? undefined);
        const failed = Array.isArray(results.failed_files) ? results.failed_files : [];
        sendEvent('COMPRESSION_DONE', {
          original_size: results.original_size,
          compressed_size: results.compressed_size,
          compressed_images: results.compressed_images,
          compressed_videos: results.compressed_videos,
          copied_files_count: results.copied_files,
          failed_files: failed.join(','),
          failed_files_count: failed.length,
          time: results.time_taken,
          type,
        });
        if (alive.current) navigate('/results', { state: { results } });
      } catch (e) {
        sendEvent('COMPRESSION_ERROR', { error: errorText(e), type });
        if (alive.current) {
          // Back with the list as it was, and the reason in words.
          navigate('/dashboard', { state: Array.isArray(files) ? { files } : undefined });
          showPopup({ title: 'Compression could not start', message: errorText(e) });
        }
      } finally {
        if (alive.current) setCompressing(false);
      }
    })();
  }, [alive, files, listening, listeningToFiles, navigate, settings, setup, showPopup, type]);

  // While the run lasts, closing the window asks first; the answer alone decides. Without this
  // listener the window simply closes when asked.
  useBridgeEvents(
    {
      'window:close-requested': async () => {
        // One question at a time: repeated close clicks while it is open ask nothing more.
        if (asking.current) return;
        asking.current = true;
        let confirmed: boolean;
        try {
          confirmed = await dialog.confirm({
            title: 'Compression in progress',
            message: 'Are you sure you want to quit the app?',
            kind: 'error',
            okLabel: 'Stop and quit',
            cancelLabel: 'Keep compressing',
          });
        } catch {
          return;
        } finally {
          asking.current = false;
        }
        if (confirmed === true) appWindow.destroy().catch(() => {});
      },
    },
    { enabled: compressing },
  );

  const stop = () => {
    sendEvent('COMPRESSION_STOPPED', { type });
    setConfirmOpen(false);
    commands.stopCompression().catch(() => {});
  };

  return (
    // In a low window the column tightens, then scrolls, so that the stop button stays reachable.
    <div className="scroll-cue flex h-full flex-col items-center overflow-y-auto p-6 pt-12 very-short:pt-4">
      <Logo className="very-short:mb-4 very-short:h-20 very-short:w-20" />
      <SlideUp delay={0.2} duration={0.5}>
        <h2 data-screen-heading tabIndex={-1} className="focus:outline-none mb-2 text-lg font-bold text-foreground">{`Compressing (${count})`}</h2>
      </SlideUp>
      <FadeIn delay={0.3}>
        <p data-testid="percent" className="mb-8 text-gray-500">{`${Math.round(percent)}% Complete`}</p>
      </FadeIn>
      <SlideUp delay={0.3} className="w-full max-w-md">
        <ProgressBar value={percent} max={100} size="lg" color="accent" className="mb-8" aria-label="Compression progress" />
        <Announce message={progressAnnouncement(count, fileName)} every={ANNOUNCE_EVERY_MS} />
        <p data-testid="file-progress" className="-mt-6 mb-2 h-4 text-center text-xs text-gray-500">
          {preparing ? preparingText(setup?.filePaths.length) : progressLine(videoFraction, leftS)}
        </p>
        <div className="rounded-lg bg-gray-100 px-4 py-3">
          <p className="text-sm font-medium text-foreground">Currently processing:</p>
          <PathLine path={fileName} className="mt-1 min-h-5" />
        </div>
        <div className="mt-6 flex justify-center">
          <Button
            variant="outline"
            icon={<CircleStop className="h-6 w-6" aria-hidden="true" />}
            onClick={() => setConfirmOpen(true)}
          >
            Stop Compression
          </Button>
        </div>
      </SlideUp>

      <PopupDialog
        open={confirmOpen}
        title="Stop Compression"
        message="Are you sure you want to stop the compression process? Any files compressed so far will be saved."
        positiveLabel="Stop Compression"
        negativeLabel="Cancel"
        onPositive={stop}
        onNegative={() => setConfirmOpen(false)}
      />
    </div>
  );
}
