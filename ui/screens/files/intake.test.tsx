// Where the file panel's starting values come from, what it says about files it leaves out, and
// files handed to the window ("Open with", a second start).
import { screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { FakeBridge } from '../../bridge/fake';
import { renderPage, settle } from '../../test/page';
import { NOTHING_SKIPPED, skippedMessage } from './skipped';

const DEFAULT_FOLDER = '/home/user/Downloads/Parvula';

async function panelWith(saved: unknown, prepare?: (b: FakeBridge) => void) {
  const page = renderPage('/dashboard', undefined, (b) => {
    b.handlers['get_saved_settings'] = () => saved;
    b.addFiles(['/m/a.jpg']);
    prepare?.(b);
  });
  await settle();
  page.bridge.emit('window:drag-drop', { paths: ['/m/a.jpg'] });
  await settle();
  return page;
}

const shown = () => ({
  quality: (screen.getByLabelText('Quality') as HTMLSelectElement).value,
  size: (screen.getByLabelText('Size (width and height)') as HTMLSelectElement).value,
  speed: (screen.getByLabelText('Speed') as HTMLSelectElement).value,
  keepLocation: (screen.getByRole('checkbox', { name: 'Keep location' }) as HTMLInputElement).checked,
  folder: screen.getByTestId('output-folder-path').textContent,
});

const listed = () =>
  within(screen.getByRole('list', { name: 'Selected files' }))
    .getAllByRole('listitem')
    .map((li) => li.querySelector('[title]')!.textContent);

describe('starting values: the last file run, else the defaults', () => {
  const DEFAULTS = { quality: 'great', size: 'reduced', speed: 'super-fast', keepLocation: false, folder: DEFAULT_FOLDER };
  it.each([
    ['nothing saved', null, DEFAULTS],
    [
      'all saved',
      { quality: 'best', size: 'original', speed: 'ultra-fast', keep_location: true, output_folder: '/media/usb/out' },
      { quality: 'best', size: 'original', speed: 'ultra-fast', keepLocation: true, folder: '/media/usb/out' },
    ],
    [
      'a folder that no longer exists',
      { quality: 'good', size: 'reduced', speed: 'fast', output_folder: null },
      { quality: 'good', size: 'reduced', speed: 'fast', keepLocation: false, folder: DEFAULT_FOLDER },
    ],
    ['values the page does not know', { quality: 'huge', size: 7, speed: null, keep_location: 'yes', output_folder: '' }, DEFAULTS],
  ])('%s', async (_what, saved, expected) => {
    const page = await panelWith(saved);
    expect(shown()).toEqual(expected);
    expect(page.bridge.callsTo('get_saved_settings')).toEqual([{ name: 'get_saved_settings', args: {} }]);
    // A kept folder is used as it is; the default one is only looked up (and made) when needed.
    expect(page.bridge.callsTo('path.defaultOutputFolder')).toHaveLength(expected.folder === DEFAULT_FOLDER ? 1 : 0);
  });

  it('a failing command means the defaults', async () => {
    await panelWith(null, (b) => {
      b.handlers['get_saved_settings'] = () => {
        throw 'settings file is broken';
      };
    });
    expect(shown()).toEqual(DEFAULTS);
  });

  it('the saved settings are what the run is started with', async () => {
    const page = await panelWith({ quality: 'good', size: 'original', speed: 'fast', keep_location: true, output_folder: '/out' }, (b) => {
      b.handlers['setup_files_compression'] = () => null;
    });
    screen.getByRole('button', { name: 'Parvula All' }).click();
    await settle();
    expect(page.bridge.callsTo('setup_files_compression')[0].args).toEqual({
      outFolderPath: '/out',
      filePaths: ['/m/a.jpg'],
      settings: { quality: 'good', size: 'original', speed: 'fast', keep_location: true, replace_originals: false, video_format: 'h264' },
    });
  });

  it('"Keep location" is off unless chosen, and is sent as chosen', async () => {
    const page = await panelWith(null, (b) => {
      b.handlers['setup_files_compression'] = () => null;
    });
    const box = screen.getByRole('checkbox', { name: 'Keep location' });
    expect(box).not.toBeChecked();
    expect(box).toHaveAccessibleDescription('Where each photo or video was taken is removed from every result, copies included.');
    box.click();
    expect(box).toBeChecked();
    expect(box).toHaveAccessibleDescription('Results keep where each photo or video was taken.');
    screen.getByRole('button', { name: 'Parvula All' }).click();
    await settle();
    expect(page.bridge.callsTo('setup_files_compression')[0].args).toMatchObject({
      settings: { quality: 'great', size: 'reduced', speed: 'super-fast', keep_location: true },
    });
  });
});

describe('what an addition leaves out is said in one message', () => {
  it.each([
    [{ folders: 1, unsupported: 1, extensions: ['.gif'] }, '2 items were skipped: 1 folder, 1 unsupported file (.gif)'],
    [{ beyondLimit: 3 }, '3 items were skipped: 3 files beyond the 200-file limit'],
    [{ beyondLimit: 1 }, '1 item was skipped: 1 file beyond the 200-file limit'],
    [{ folders: 2 }, '2 items were skipped: 2 folders'],
    [
      { unsupported: 5, extensions: ['.gif', '.txt', '.pdf', '.doc'] },
      '5 items were skipped: 5 unsupported files (.gif, .txt, .pdf, …)',
    ],
    [{ unsupported: 1, extensions: [] }, '1 item was skipped: 1 unsupported file'],
    [{ unreadable: 1, beyondLimit: 2 }, '3 items were skipped: 1 file that could not be read, 2 files beyond the 200-file limit'],
    [{}, ''],
  ])('%o: "%s"', (counts, message) => {
    expect(skippedMessage({ ...NOTHING_SKIPPED, ...counts })).toBe(message);
  });

  const many = (n: number, from = 0) => Array.from({ length: n }, (_, i) => `/m/f${i + from}.jpg`);

  it.each([
    ['a dropped folder and a .gif', 'drop', ['/m/a.jpg', '/m/Holiday', '/m/c.gif'], '2 items were skipped: 2 unsupported files', ['a.jpg', 'h1.jpg', 'h2.mov']],
    ['a folder named like a video', 'drop', ['/m/clip.mp4', '/m/a.jpg'], null, ['v.mov', 'a.jpg']],
    ['an empty folder', 'drop', ['/m/Empty', '/m/a.jpg'], null, ['a.jpg']],
    ['a chosen .txt and a file without extension', 'dialog', ['/m/notes.txt', '/m/README', '/m/a.jpg'], '2 items were skipped: 2 unsupported files (.txt)', ['a.jpg']],
    ['files beyond the limit', 'drop', many(203), '3 items were skipped: 3 files beyond the 200-file limit', null],
    ['duplicates only', 'drop', ['/m/a.jpg', '/m/a.jpg'], null, ['a.jpg']],
  ])('%s (%s)', async (_what, how, paths, message, names) => {
    const page = renderPage('/dashboard', undefined, (b) => {
      b.addFiles(['/m/a.jpg', '/m/c.gif', '/m/notes.txt', '/m/README', ...many(203)]);
      // Folders are walked: their photos and videos join the list, anything else is counted.
      b.addFiles(['/m/Holiday/h1.jpg', '/m/Holiday/sub/h2.mov', '/m/Holiday/list.txt', '/m/clip.mp4/v.mov']);
      b.folders.add('/m/Holiday');
      b.folders.add('/m/clip.mp4');
      b.folders.add('/m/Empty');
      b.handlers['dialog.open'] = () => paths;
    });
    await settle();
    if (how === 'drop') page.bridge.emit('window:drag-drop', { paths });
    else screen.getByRole('button', { name: 'Choose Files' }).click();
    await settle();

    if (message === null) expect(screen.queryByTestId('skipped-note')).not.toBeInTheDocument();
    else {
      expect(screen.getByTestId('skipped-note')).toHaveTextContent(message);
      expect(screen.getByTestId('live-region')).toHaveTextContent(message);
    }
    if (names) expect(listed()).toEqual(names);
    else expect(listed()).toHaveLength(200);
  });

  it('the message goes with the next addition that skips nothing, or when dismissed', async () => {
    const page = renderPage('/dashboard', undefined, (b) => b.addFiles(['/m/a.jpg', '/m/b.jpg']));
    await settle();
    page.bridge.emit('window:drag-drop', { paths: ['/m/a.jpg', '/m/x.gif'] });
    await settle();
    expect(screen.getByTestId('skipped-note')).toBeInTheDocument();
    page.bridge.emit('window:drag-drop', { paths: ['/m/b.jpg'] });
    await settle();
    expect(screen.queryByTestId('skipped-note')).not.toBeInTheDocument();
    page.bridge.emit('window:drag-drop', { paths: ['/m/y.gif'] });
    await settle();
    within(screen.getByTestId('skipped-note')).getByRole('button', { name: 'Dismiss' }).click();
    await settle();
    expect(screen.queryByTestId('skipped-note')).not.toBeInTheDocument();
  });
});

describe('files handed to the window', () => {
  it('those waiting when the panel is shown land in the list, filtered as a drop', async () => {
    const page = renderPage('/dashboard', undefined, (b) => {
      b.addFiles(['/m/a.jpg', '/m/b.mp4']);
      b.openedFiles = ['/m/a.jpg', '/m/doc.pdf', '/m/b.mp4'];
    });
    await settle();
    expect(listed()).toEqual(['a.jpg', 'b.mp4']);
    expect(screen.getByTestId('skipped-note')).toHaveTextContent('1 item was skipped: 1 unsupported file (.pdf)');
    expect(page.bridge.openedFiles).toEqual([]);
    expect(page.eventNames()).toEqual(['FILES_SELECTED']);
  });

  it('a later handover adds to the list; the event payload and the waiting ones are merged', async () => {
    const page = renderPage('/dashboard', undefined, (b) => b.addFiles(['/m/a.jpg', '/m/b.mp4', '/m/c.png']));
    await settle();
    page.bridge.openedFiles = ['/m/b.mp4', '/m/c.png'];
    page.bridge.emit('window:open-files', { paths: ['/m/a.jpg', '/m/b.mp4'] });
    await settle();
    expect(listed()).toEqual(['a.jpg', 'b.mp4', 'c.png']);
    expect(screen.queryByTestId('skipped-note')).not.toBeInTheDocument();
  });

  it('in Folders mode the dashboard switches to Files first', async () => {
    const page = renderPage('/dashboard', undefined, (b) => b.addFiles(['/m/a.jpg']));
    await settle();
    screen.getByRole('tab', { name: 'Folders' }).click();
    await settle();
    page.bridge.emit('window:open-files', { paths: ['/m/a.jpg'] });
    await settle();
    expect(screen.getByRole('tab', { name: 'Files' })).toHaveAttribute('aria-selected', 'true');
    expect(listed()).toEqual(['a.jpg']);
    // Switching again does not bring them back a second time.
    screen.getByRole('tab', { name: 'Folders' }).click();
    await settle();
    within(screen.getByRole('dialog')).getByRole('button', { name: 'Discard files' }).click();
    await settle();
    screen.getByRole('tab', { name: 'Files' }).click();
    await settle();
    expect(screen.getByText('0/200')).toBeInTheDocument();
  });
});
