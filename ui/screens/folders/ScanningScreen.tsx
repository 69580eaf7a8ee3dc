import { CircleStop } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { sendEvent } from '../../analytics';
import { commands, errorText } from '../../bridge';
import { useBridgeEvents } from '../../bridge/useBridgeEvents';
import { Button, Logo, PathLine, PopupDialog, SlideUp, useAlive } from '../../widgets';

export function ScanningScreen() {
  const navigate = useNavigate();
  const location = useLocation();
  const folderPath = (location.state as { folderPath?: unknown } | null)?.folderPath;
  const folder = typeof folderPath === 'string' ? folderPath : '';

  // Listening from the start: the scan is asked for once the back end has the listener.
  const [scanning, setScanning] = useState(Boolean(folder));
  const [shownPath, setShownPath] = useState(folder);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const started = useRef(false);
  const stopped = useRef(false);
  const alive = useAlive();

  const listening = useBridgeEvents(
    {
      'folder-scan:progress': (path) => {
        if (typeof path === 'string') setShownPath(path);
      },
    },
    { enabled: scanning },
  );

  const announced = useRef(false);
  useEffect(() => {
    if (!folder) navigate('/dashboard');
    else if (!announced.current) {
      announced.current = true;
      sendEvent('SCAN_START');
    }
  }, [folder, navigate]);

  useEffect(() => {
    if (!folder || !listening || started.current) return;
    started.current = true;

    (async () => {
      // Stopped (or left) before the scan was asked for: the back end clears its stop flag when
      // a scan starts, so asking now would run a scan nobody wants to its end.
      if (stopped.current || !alive.current) return;
      const begun = performance.now();
      try {
        const stats = await commands.scanFolder(folder);
        if (stopped.current) return;
        sendEvent('SCAN_DONE', {
          time: (performance.now() - begun) / 1000,
          image_count: stats.image_count,
          video_count: stats.video_count,
          total_image_size: stats.total_image_size,
          total_video_size: stats.total_video_size,
          compressed_image_count: stats.compressed_image_count,
          compressed_video_count: stats.compressed_video_count,
        });
        if (alive.current) navigate('/scan-results', { state: { stats } });
      } catch (e) {
        sendEvent('SCAN_ERROR', { path: folder, error: errorText(e) });
        if (alive.current) navigate('/dashboard');
      } finally {
        if (alive.current) setScanning(false);
      }
    })();
  }, [alive, folder, listening, navigate]);

  const stopScan = () => {
    stopped.current = true;
    setConfirmOpen(false);
    sendEvent('SCAN_STOPPED');
    commands.stopFolderScan().catch(() => {});
    navigate('/dashboard');
  };

  if (!folder) return null;

  return (
    <div className="flex h-full flex-col items-center p-6 pt-12">
      <Logo />
      <SlideUp delay={0.2} duration={0.5}>
        <h2 data-screen-heading tabIndex={-1} className="focus:outline-none mb-6 text-lg font-bold text-foreground">Scanning folder...</h2>
      </SlideUp>
      <SlideUp delay={0.3} className="w-full max-w-md">
        <div className="rounded-lg bg-gray-100 px-4 py-3">
          <PathLine path={shownPath} />
        </div>
        <div className="mt-8 flex justify-center">
          <Button
            variant="outline"
            className="rounded-full!"
            icon={<CircleStop className="h-6 w-6" aria-hidden="true" />}
            onClick={() => setConfirmOpen(true)}
          >
            Stop Scan
          </Button>
        </div>
      </SlideUp>

      <PopupDialog
        open={confirmOpen}
        title="Stop Scanning"
        message="Are you sure you want to stop the scanning process?"
        positiveLabel="Stop Scanning"
        negativeLabel="Cancel"
        onPositive={stopScan}
        onNegative={() => setConfirmOpen(false)}
      />
    </div>
  );
}
