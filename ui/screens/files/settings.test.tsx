// The compression choices, alike on the file screen and on a scanned folder's results: what they
// offer, how "Replace originals" pulls "Keep location" along, and that each choice is kept at once.
import { fireEvent, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { CompressionSettings, FolderStats } from '../../bridge';
import type { Deferred, FakeBridge } from '../../bridge/fake';
import { renderPage, settle } from '../../test/page';
import { DEFAULT_SETTINGS } from './settings';

const STATS: FolderStats = {
  image_count: 2,
  video_count: 1,
  total_image_size: 2048,
  total_video_size: 4096,
  compressed_image_count: 0,
  compressed_video_count: 0,
  output_folder: '/photos_compressed',
};

/** Opens a screen that shows the settings, on a fake bridge that may keep some already. */
async function open(where: 'files' | 'folder', prepare?: (b: FakeBridge) => void) {
  const page =
    where === 'files'
      ? renderPage('/dashboard', undefined, (b) => {
          b.addFiles(['/m/a.jpg']);
          prepare?.(b);
        })
      : renderPage('/scan-results', { stats: STATS }, prepare);
  await settle();
  if (where === 'files') {
    page.bridge.emit('window:drag-drop', { paths: ['/m/a.jpg'] });
    await settle();
  }
  return page;
}

const replaceBox = () => screen.getByRole('checkbox', { name: 'Replace originals' });
const keepBox = () => screen.getByRole('checkbox', { name: 'Keep location' });
const saves = (page: Awaited<ReturnType<typeof open>>) => page.bridge.callsTo('save_settings').map((c) => c.args);

describe.each(['files', 'folder'] as const)('settings on the %s screen', (where) => {
  it('"Replace originals" is off, says where originals go, and ticks "Keep location" (which can be unticked)', async () => {
    const page = await open(where);
    expect(replaceBox()).not.toBeChecked();
    expect(replaceBox()).toHaveAccessibleDescription(/the original goes to the Trash once its result is safely written/);
    fireEvent.click(replaceBox());
    await settle();
    expect(replaceBox()).toBeChecked();
    expect(keepBox()).toBeChecked();
    fireEvent.click(keepBox());
    await settle();
    expect(keepBox()).not.toBeChecked();
    expect(replaceBox()).toBeChecked();
    // Unticking it leaves "Keep location" as it is.
    fireEvent.click(keepBox());
    fireEvent.click(replaceBox());
    await settle();
    expect(keepBox()).toBeChecked();
    expect(saves(page).map((a) => [(a.settings as CompressionSettings).replace_originals, (a.settings as CompressionSettings).keep_location])).toEqual([
      [true, true],
      [true, false],
      [true, true],
      [false, true],
    ]);
  });

  it('each choice is saved as it is made, with the whole set', async () => {
    const page = await open(where);
    expect(saves(page)).toEqual([]);
    fireEvent.change(screen.getByLabelText('Quality'), { target: { value: 'best' } });
    fireEvent.change(screen.getByLabelText('Size (width and height)'), { target: { value: 'max-1920' } });
    fireEvent.change(screen.getByLabelText('Speed'), { target: { value: 'fast' } });
    fireEvent.change(screen.getByLabelText('Video format'), { target: { value: 'hevc' } });
    await settle();
    expect(saves(page)).toEqual([
      { settings: { ...DEFAULT_SETTINGS, quality: 'best' } },
      { settings: { ...DEFAULT_SETTINGS, quality: 'best', size: 'max-1920' } },
      { settings: { ...DEFAULT_SETTINGS, quality: 'best', size: 'max-1920', speed: 'fast' } },
      { settings: { ...DEFAULT_SETTINGS, quality: 'best', size: 'max-1920', speed: 'fast', video_format: 'hevc' } },
    ]);
  });

  it('starts from the kept settings, the new ones included', async () => {
    await open(where, (b) => {
      b.handlers['get_saved_settings'] = () => ({
        quality: 'good',
        size: 'max-2560',
        speed: 'ultra-fast',
        keep_location: true,
        replace_originals: true,
        video_format: 'hevc',
        output_folder: null,
      });
    });
    expect(screen.getByLabelText('Quality')).toHaveValue('good');
    expect(screen.getByLabelText('Size (width and height)')).toHaveValue('max-2560');
    expect(screen.getByLabelText('Speed')).toHaveValue('ultra-fast');
    expect(screen.getByLabelText('Video format')).toHaveValue('hevc');
    expect(keepBox()).toBeChecked();
    expect(replaceBox()).toBeChecked();
  });

  it('says under the size what it does', async () => {
    await open(where);
    const size = screen.getByLabelText('Size (width and height)');
    expect(size).toHaveAccessibleDescription('halves photos and videos of 2560 px or more; 1280–2559 px become 1280 px');
    expect(screen.getByText('halves photos and videos of 2560 px or more; 1280–2559 px become 1280 px')).toBeInTheDocument();
    fireEvent.change(size, { target: { value: 'max-3840' } });
    await settle();
    expect(size).toHaveAccessibleDescription(/at most 3840 px; smaller ones are never enlarged/);
  });
});

describe('kept values across screens', () => {
  it.each([
    ['a file set up before', { replace_originals: false, video_format: undefined }, { replace: false, format: 'h264' }],
    ['an older file without the new keys', {}, { replace: false, format: 'h264' }],
    ['unknown values', { replace_originals: 'yes', video_format: 'av1' }, { replace: false, format: 'h264' }],
  ])('%s: the defaults stand in', async (_what, extra, expected) => {
    await open('files', (b) => {
      b.handlers['get_saved_settings'] = () => ({ quality: 'great', size: 'reduced', speed: 'fast', output_folder: null, ...extra });
    });
    expect((replaceBox() as HTMLInputElement).checked).toBe(expected.replace);
    expect(screen.getByLabelText('Video format')).toHaveValue(expected.format);
  });

  it('what was chosen for files is what a scanned folder offers, and its run passes it', async () => {
    const page = await open('files');
    fireEvent.click(replaceBox());
    fireEvent.change(screen.getByLabelText('Video format'), { target: { value: 'hevc' } });
    await settle();
    const kept = page.bridge.saved;
    page.unmount();

    const folder = await open('folder', (b) => {
      b.saved = kept;
      b.hold('start_compression');
    });
    expect(replaceBox()).toBeChecked();
    expect(keepBox()).toBeChecked();
    expect(screen.getByLabelText('Video format')).toHaveValue('hevc');
    // The results take the originals' places: no second folder to name.
    expect(screen.getByTestId('scan-output-replace')).toHaveTextContent("Results take the originals' places in the folder");
    expect(screen.queryByTestId('scan-output')).not.toBeInTheDocument();
    fireEvent.change(screen.getByLabelText('Speed'), { target: { value: 'ultra-fast' } });
    fireEvent.click(screen.getByRole('button', { name: 'Start Compression' }));
    await settle();
    await new Promise((r) => setTimeout(r, 600));
    await settle();
    const settings = { ...DEFAULT_SETTINGS, replace_originals: true, keep_location: true, video_format: 'hevc', speed: 'ultra-fast' };
    expect(folder.bridge.callsTo('start_compression').map((c) => c.args)).toEqual([{ settings }]);
  });

  it('replacing on the file screen writes beside the originals: no output folder is offered', async () => {
    await open('files');
    expect(screen.getByTestId('output-folder')).toBeInTheDocument();
    fireEvent.click(replaceBox());
    await settle();
    expect(screen.queryByTestId('output-folder')).not.toBeInTheDocument();
    expect(screen.getByTestId('replace-in-place')).toHaveTextContent("Results take the originals' places, each in its own folder");
    expect(screen.getByRole('button', { name: 'Parvula All' })).toBeEnabled();
  });

  it('an output folder chosen on the file screen is saved with the settings', async () => {
    const page = await open('files', (b) => {
      b.handlers['dialog.open'] = (args) => (args.directory ? '/media/usb/out' : null);
    });
    fireEvent.click(screen.getByTestId('output-folder'));
    await settle();
    expect(saves(page)).toEqual([{ settings: DEFAULT_SETTINGS, outFolderPath: '/media/usb/out' }]);
    fireEvent.change(screen.getByLabelText('Quality'), { target: { value: 'good' } });
    await settle();
    expect(saves(page)[1]).toEqual({ settings: { ...DEFAULT_SETTINGS, quality: 'good' } });
    expect(page.bridge.saved?.output_folder).toBe('/media/usb/out');
  });

  it('a choice made before the kept settings arrive goes on top of them, never over them with the defaults', async () => {
    let held!: Deferred<unknown>;
    const page = await open('folder', (b) => {
      held = b.hold('get_saved_settings');
    });
    fireEvent.change(screen.getByLabelText('Quality'), { target: { value: 'best' } });
    await settle();
    expect(saves(page)).toEqual([]);
    held.resolve({ quality: 'good', size: 'original', speed: 'fast', keep_location: true, output_folder: null });
    await settle();
    expect(screen.getByLabelText('Quality')).toHaveValue('best');
    expect(screen.getByLabelText('Size (width and height)')).toHaveValue('original');
    expect(saves(page)).toEqual([{ settings: { ...DEFAULT_SETTINGS, quality: 'best', size: 'original', speed: 'fast', keep_location: true } }]);
  });
});

describe('the graphics card', () => {
  it('is offered only where the back end found one, on by default, and the choice is kept', async () => {
    const { forgetVideoHardware } = await import('./HardwareBox');
    forgetVideoHardware();
    await open('files');
    expect(screen.queryByRole('checkbox', { name: 'Use the graphics card when it helps' })).toBeNull();

    forgetVideoHardware();
    const page = await open('folder', (b) => {
      b.hardware = 'vaapi';
    });
    const box = await screen.findByRole('checkbox', { name: 'Use the graphics card when it helps' });
    expect(box).toBeChecked();
    fireEvent.click(box);
    await settle();
    expect(box).not.toBeChecked();
    expect((saves(page).at(-1)?.settings as CompressionSettings).use_hardware).toBe(false);
    forgetVideoHardware();
  });
});
