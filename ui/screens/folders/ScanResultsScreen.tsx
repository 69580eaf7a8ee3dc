import { ArrowLeft, Hammer, Image as ImageIcon, Video } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { sendEvent } from '../../analytics';
import type { FolderStats } from '../../bridge';
import { formatSize } from '../../format';
import { Button, Card, Logo, MiddlePath, SlideUp, useAlive } from '../../widgets';
import { SettingsFields } from '../files/SettingsFields';
import { useSettings } from '../files/useSettings';

function CountCard({ kind, count, size }: { kind: 'Images' | 'Videos'; count: number; size: number }) {
  const Icon = kind === 'Images' ? ImageIcon : Video;
  return (
    <Card aria-label={kind} bodyClassName="flex flex-col items-center gap-2 text-center">
      <Icon className="h-7 w-7 text-blue-600" aria-hidden="true" />
      <div className="text-sm font-medium text-gray-700">{kind}</div>
      <div className="font-bold text-blue-600">{`${count} (${formatSize(size)})`}</div>
    </Card>
  );
}

export function ScanResultsScreen() {
  const navigate = useNavigate();
  const location = useLocation();
  const stats = (location.state as { stats?: FolderStats } | null)?.stats;
  // The same choices, and the same kept values, as for a list of files.
  const { settings, change, ready, readyNow } = useSettings();
  const [starting, setStarting] = useState(false);
  const alive = useAlive();

  useEffect(() => {
    if (!stats) navigate('/dashboard');
  }, [stats, navigate]);

  if (!stats) return null;

  const hasMedia = stats.image_count > 0 || stats.video_count > 0;
  const alreadyCompressed = stats.compressed_image_count + stats.compressed_video_count;
  const toDashboard = () => navigate('/dashboard');
  const start = async () => {
    setStarting(true);
    sendEvent('START_COMPRESSION_CLICKED', { type: 'folders' });
    const chosen = readyNow() ?? (await ready());
    if (alive.current) navigate('/compressing', { state: { type: 'folders', settings: chosen } });
  };

  const summary = (
    <>
      <div className="grid grid-cols-2 gap-4">
        <CountCard kind="Images" count={stats.image_count} size={stats.total_image_size} />
        <CountCard kind="Videos" count={stats.video_count} size={stats.total_video_size} />
      </div>
      {hasMedia && settings.replace_originals ? (
        <p data-testid="scan-output-replace" className="mt-4 text-center text-sm text-gray-600 short:mt-2">
          Results take the originals&apos; places in the folder
        </p>
      ) : (
        hasMedia &&
        typeof stats.output_folder === 'string' &&
        stats.output_folder && (
          <p className="mt-4 flex items-center justify-center gap-2 text-sm text-gray-600 short:mt-2">
            <span className="shrink-0">Results go to</span>
            <MiddlePath data-testid="scan-output" path={stats.output_folder} className="font-medium text-foreground" />
          </p>
        )
      )}
      {alreadyCompressed > 0 && (
        <p className="mt-4 text-center text-sm text-gray-500 short:mt-2">
          {`Found ${alreadyCompressed} images and videos that are already compressed and will be copied`}
        </p>
      )}
      {!hasMedia && (
        <div className="mt-8 flex flex-col items-center gap-3 short:mt-4">
          <Button icon={<ArrowLeft className="h-4 w-4" aria-hidden="true" />} onClick={toDashboard}>
            Go Back
          </Button>
          <p className="text-sm text-gray-500">No image or video to compress</p>
        </div>
      )}
    </>
  );

  // With something to run, the choices stand beside the figures, so that the window shows both
  // and the start button without scrolling (a low window scrolls); the start button comes after
  // the choices, for the keyboard too.
  return (
    <div className="flex h-full flex-col overflow-y-auto px-4 pt-4 pb-4 short:pt-0">
      <div>
        <Button variant="ghost" icon={<ArrowLeft className="h-4 w-4" aria-hidden="true" />} onClick={toDashboard}>
          Back
        </Button>
      </div>
      <div className={`mx-auto flex min-h-0 w-full flex-1 items-start gap-8 ${hasMedia ? 'max-w-4xl' : 'max-w-md'}`}>
        <div className="flex min-w-0 flex-1 flex-col items-center">
          <Logo />
          <SlideUp delay={0.2} duration={0.5}>
            <h2 data-screen-heading tabIndex={-1} className="focus:outline-none mb-6 text-lg font-bold text-foreground short:mb-3">Scan Results</h2>
          </SlideUp>
          <SlideUp delay={0.3} className="w-full max-w-md">
            {summary}
          </SlideUp>
        </div>
        {hasMedia && (
          <SlideUp delay={0.3} className="flex max-h-full min-h-0 min-w-0 flex-1 flex-col">
            {/* The choices scroll in a short window; the start button stays in view below them. */}
            <Card title="Settings" className="min-h-0" bodyClassName="flex min-h-0 flex-1 flex-col">
              <div className="scroll-cue -m-1 min-h-0 flex-1 space-y-4 overflow-y-auto p-1">
                <SettingsFields settings={settings} onChange={(patch) => change(patch)} />
              </div>
            </Card>
            <div className="mt-6 flex shrink-0 justify-center short:mt-4">
              <Button
                variant="accent"
                size="lg"
                icon={<Hammer className="h-5 w-5" aria-hidden="true" />}
                isLoading={starting}
                onClick={start}
              >
                Start Compression
              </Button>
            </div>
          </SlideUp>
        )}
      </div>
    </div>
  );
}
