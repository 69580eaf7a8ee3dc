import { fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { deferred } from '../../bridge/fake';
import { renderPage, settle } from '../../test/page';
import { extensionOf, fileNameOf, mediaTypeOf } from './media';

type Page = ReturnType<typeof renderPage>;

async function openPanel() {
  const page = renderPage('/dashboard');
  await settle();
  return page;
}

/** Answers the file dialog with `paths` and presses whichever add control is on show. */
async function choose(page: Page, paths: string[] | string | null) {
  page.bridge.handlers['dialog.open'] = () => paths;
  const control = screen.queryByRole('button', { name: 'Choose Files' }) ?? screen.getByRole('button', { name: 'Add files' });
  fireEvent.click(control);
  await settle();
}

async function drop(page: Page, payload: unknown) {
  page.bridge.emit('window:drag-drop', payload);
  await settle();
}

const listed = () =>
  screen.queryByRole('list', { name: 'Selected files' })
    ? within(screen.getByRole('list', { name: 'Selected files' }))
        .getAllByRole('listitem')
        .map((li) => li.querySelector('[title]')!.textContent)
    : [];

const many = (n: number, from = 0) => Array.from({ length: n }, (_, i) => `/m/f${i + from}.jpg`);

describe('paths and extensions', () => {
  it.each([
    ['/a/b/photo.JPG', 'jpg', 'image'],
    ['/a/b/photo.HeIc', 'heic', 'image'],
    ['/a/b/clip.mp4', 'mp4', 'video'],
    ['/a/b/clip.MPEG', 'mpeg', 'video'],
    ['/a/b/pic.gif', 'gif', null],
    ['/a/b/notes.txt', 'txt', null],
    ['/a/b/noextension', '', null],
    ['/a/b.jpg/file', 'jpg/file', null],
  ])('%s has extension "%s" and is %s', (path, ext, type) => {
    expect(extensionOf(path)).toBe(ext);
    expect(mediaTypeOf(path)).toBe(type);
  });

  it.each([
    ['/a/b/c.jpg', 'c.jpg'],
    ['C:\\x\\y.png', 'y.png'],
    ['/a/b/', '/a/b/'],
    ['plain.mp4', 'plain.mp4'],
  ])('%s is named %s', (path, name) => {
    expect(fileNameOf(path)).toBe(name);
  });
});

describe('adding by dialog', () => {
  it('keeps supported files in dialog order with their sizes, whatever the case of the extension', async () => {
    const page = await openPanel();
    page.bridge.addFiles({ '/m/a.JPG': 1536, '/m/b.gif': 10, '/m/c.txt': 10, '/m/d.heic': 1048576, '/m/e.mp4': 0 });
    await choose(page, ['/m/a.JPG', '/m/b.gif', '/m/c.txt', '/m/d.heic', '/m/e.mp4']);

    expect(listed()).toEqual(['a.JPG', 'd.heic', 'e.mp4']);
    expect(screen.getByText('1.50 KB')).toBeInTheDocument();
    expect(screen.getByText('1.00 MB')).toBeInTheDocument();
    expect(screen.getByText('None')).toBeInTheDocument();
    expect(screen.getAllByLabelText('image')).toHaveLength(2);
    expect(screen.getAllByLabelText('video')).toHaveLength(1);
    expect(screen.getByText('3/200')).toBeInTheDocument();
    expect(screen.getByText('Add or Drop more here (197 left)')).toBeInTheDocument();
    expect(screen.getByText("Note: If a file can't be compressed any further, it will be simply copied")).toBeInTheDocument();
    expect(page.events).toEqual([['FILES_SELECTED', { type: 'manual' }]]);
    // One call gives the supported files with their sizes; nothing is read file by file.
    expect(page.bridge.callsTo('collect_files').map((c) => c.args)).toEqual([
      { paths: ['/m/a.JPG', '/m/b.gif', '/m/c.txt', '/m/d.heic', '/m/e.mp4'] },
    ]);
    expect(page.bridge.callsTo('fs.metadata')).toEqual([]);
  });

  it('takes a single path too, and a cancelled dialog does nothing', async () => {
    const page = await openPanel();
    page.bridge.addFiles(['/m/one.png']);
    await choose(page, null);
    expect(page.events).toEqual([]);
    await choose(page, '/m/one.png');
    expect(listed()).toEqual(['one.png']);
  });

  it.each([
    ['the drop surface', 'drop-surface', 'drop-area', false],
    ['its button', 'drop-area', 'drop-area', false],
    ['the strip', 'add-more-surface', 'add-more', true],
    ['its button', 'add-more', 'add-more', true],
  ])('a click on %s opens the file dialog once', async (_where, clicked, button, listedFirst) => {
    const page = await openPanel();
    page.bridge.addFiles(['/m/one.png']);
    if (listedFirst) await choose(page, '/m/one.png');
    page.bridge.handlers['dialog.open'] = () => null;
    const before = page.bridge.callsTo('dialog.open').length;
    fireEvent.click(screen.getByTestId(clicked));
    await settle();
    expect(page.bridge.callsTo('dialog.open').length - before).toBe(1);
    // The only control: named by its own text, the hint beside it describes it.
    expect(screen.getByTestId(button)).toHaveAccessibleName(listedFirst ? 'Add files' : 'Choose Files');
    expect(screen.getByTestId(button)).toHaveAccessibleDescription(/^(Drop files here|Add or Drop more here)/);
  });

  it('adds nothing for a duplicate or an unsupported file, but still reports the choice', async () => {
    const page = await openPanel();
    page.bridge.addFiles(['/m/a.jpg', '/m/b.jpg']);
    await choose(page, ['/m/a.jpg', '/m/a.jpg']);
    expect(listed()).toEqual(['a.jpg']);
    await choose(page, ['/m/a.jpg', '/m/pic.gif', '/m/notes.txt']);
    expect(listed()).toEqual(['a.jpg']);
    expect(page.events).toEqual([
      ['FILES_SELECTED', { type: 'manual' }],
      ['FILES_SELECTED', { type: 'manual' }],
    ]);
  });

  it('stops at 200: with 198 entries, the first two of five new files are added; then nothing more', async () => {
    const page = await openPanel();
    page.bridge.addFiles(many(210));
    await choose(page, many(198));
    expect(screen.getByText('198/200')).toBeInTheDocument();

    await choose(page, many(5, 198));
    expect(listed().slice(-2)).toEqual(['f198.jpg', 'f199.jpg']);
    expect(screen.getByText('200/200')).toBeInTheDocument();
    expect(screen.getByText('Add or Drop more here (0 left)')).toBeInTheDocument();

    const reads = page.bridge.callsTo('fs.metadata').length;
    await choose(page, many(3, 205));
    await drop(page, { paths: many(3, 207) });
    expect(listed()).toHaveLength(200);
    expect(page.bridge.callsTo('fs.metadata')).toHaveLength(reads);
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });

  it('leaves out a file that vanished and says so; the files found fill the room left', async () => {
    const page = await openPanel();
    page.bridge.addFiles(['/m/a.jpg', '/m/c.jpg', ...many(199)]);
    await choose(page, ['/m/a.jpg', '/m/gone.jpg', '/m/c.jpg']);
    expect(listed()).toEqual(['a.jpg', 'c.jpg']);
    expect(screen.getByTestId('skipped-note')).toHaveTextContent('1 item was skipped: 1 file that could not be read');

    await choose(page, many(197));
    expect(screen.getByText('199/200')).toBeInTheDocument();
    // Sizes come with the answer, so a vanished file holds no place.
    await choose(page, ['/m/gone2.mp4', '/m/f197.jpg', '/m/f198.jpg']);
    expect(screen.getByText('200/200')).toBeInTheDocument();
    expect(listed().at(-1)).toBe('f197.jpg');
    expect(screen.getByTestId('skipped-note')).toHaveTextContent(
      '2 items were skipped: 1 file that could not be read, 1 file beyond the 200-file limit',
    );
    // The answer said which could not be read: nothing was asked about one path at a time.
    expect(page.bridge.callsTo('fs.metadata')).toEqual([]);
  });

  it('reports a failed dialog and stays usable', async () => {
    const page = await openPanel();
    page.bridge.handlers['dialog.open'] = () => {
      throw 'dialog broke';
    };
    fireEvent.click(screen.getByRole('button', { name: 'Choose Files' }));
    await settle();
    expect(page.events).toEqual([['FILES_SELECTED_ERROR', { error: 'dialog broke' }]]);
    page.bridge.addFiles(['/m/a.jpg']);
    await choose(page, ['/m/a.jpg']);
    expect(listed()).toEqual(['a.jpg']);
  });

  it('a second addition while sizes are read waits for the first: no duplicate, never past 200', async () => {
    const page = await openPanel();
    page.bridge.addFiles([...many(199), '/m/x.jpg', '/m/y.jpg']);
    await choose(page, many(199));

    const slow = deferred<void>();
    const read = page.bridge.handlers['collect_files'];
    page.bridge.handlers['collect_files'] = async (args) => {
      if ((args.paths as string[]).includes('/m/x.jpg')) await slow.promise;
      return read(args);
    };
    page.bridge.handlers['dialog.open'] = () => ['/m/x.jpg'];
    fireEvent.click(screen.getByRole('button', { name: 'Add files' }));
    await settle();
    // Read at once if it ran now; it must wait and then find no room left.
    await drop(page, { paths: ['/m/y.jpg', '/m/x.jpg'] });
    expect(listed()).toHaveLength(199);
    slow.resolve();
    await settle();

    expect(listed()).toHaveLength(200);
    expect(listed().at(-1)).toBe('x.jpg');
    expect(listed()).not.toContain('y.jpg');
    expect(listed().filter((n) => n === 'x.jpg')).toHaveLength(1);
  });
});

describe('dropping on the window', () => {
  it('adds dropped files in the dropped order, while empty and once the list holds entries', async () => {
    const page = await openPanel();
    page.bridge.addFiles(['/d/2.mp4', '/d/1.jpg', '/d/3.webp']);
    page.bridge.files.set('/d/clip.mp4', 4096); // a folder named like a video
    await drop(page, { paths: ['/d/2.mp4', '/d/1.jpg', '/d/Folder', '/d/x.b/readme'] });
    expect(listed()).toEqual(['2.mp4', '1.jpg']);
    await drop(page, { paths: ['/d/3.webp', '/d/clip.mp4'] });
    expect(listed()).toEqual(['2.mp4', '1.jpg', '3.webp', 'clip.mp4']);
    expect(screen.getByText('4.00 KB')).toBeInTheDocument();
    expect(page.events).toEqual([
      ['FILES_SELECTED', { type: 'drag' }],
      ['FILES_SELECTED', { type: 'drag' }],
    ]);
  });

  it('reports a drop of only unsupported files, and ignores an event without a path list', async () => {
    const page = await openPanel();
    await drop(page, { paths: ['/d/a.gif', '/d/b.txt'] });
    await drop(page, { paths: [] });
    await drop(page, null);
    await drop(page, {});
    expect(page.events).toEqual([
      ['FILES_SELECTED', { type: 'drag' }],
      ['FILES_SELECTED', { type: 'drag' }],
    ]);
    expect(screen.getByText('0/200')).toBeInTheDocument();
  });

  it('highlights the drop area while a drag is over the window', async () => {
    const page = await openPanel();
    const area = screen.getByTestId('drop-surface');
    expect(area).toHaveClass('border-gray-300');
    page.bridge.emit('window:drag-enter', { paths: ['/d/a.jpg'] });
    await settle();
    expect(area).toHaveClass('border-accent/50', 'bg-accent/5');
    page.bridge.emit('window:drag-leave', null);
    await settle();
    expect(area).toHaveClass('border-gray-300');
    page.bridge.emit('window:drag-enter', { paths: ['/d/a.jpg'] });
    await drop(page, { paths: ['/d/a.gif'] });
    expect(area).toHaveClass('border-gray-300');
  });

  it('a failed registration is reported and the later ones are not attempted', async () => {
    const page = renderPage('/dashboard', undefined, (bridge) => {
      bridge.failingListens.set('window:drag-leave', 'not allowed: listen');
    });
    await settle();
    expect(page.events).toEqual([['FILES_SELECTED_ERROR', { error: 'not allowed: listen' }]]);
    expect(page.bridge.listenerCount('window:drag-enter')).toBe(1);
    expect(page.bridge.listenerCount('window:drag-drop')).toBe(0);
  });

  it('leaving the panel removes its listeners, also one whose registration completes later', async () => {
    const page = await openPanel();
    expect(page.bridge.listenerCount('window:drag-drop')).toBe(1);
    fireEvent.click(screen.getByRole('tab', { name: 'Folders' }));
    await settle();
    for (const e of ['window:drag-enter', 'window:drag-leave']) expect(page.bridge.listenerCount(e)).toBe(0);
    // Only the folder panel's own: a folder dropped there is scanned.
    expect(page.bridge.listenerCount('window:drag-drop')).toBe(1);

    const held = deferred<void>();
    page.bridge.heldListens.set('window:drag-enter', held);
    fireEvent.click(screen.getByRole('tab', { name: 'Files' }));
    await settle();
    fireEvent.click(screen.getByRole('tab', { name: 'Folders' }));
    held.resolve();
    await settle();
    expect(page.bridge.listenerCount('window:drag-enter')).toBe(0);
    expect(page.bridge.listenerCount('window:drag-drop')).toBe(1);
  });
});

describe('list and settings column', () => {
  it('removing the last entry brings back the drop area and hides the settings', async () => {
    const page = await openPanel();
    page.bridge.addFiles(['/m/a.jpg', '/m/b.mp4']);
    await choose(page, ['/m/a.jpg', '/m/b.mp4']);
    expect(screen.getByText('Settings')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Remove a.jpg' })).toHaveAttribute('title', 'Remove');
    fireEvent.click(screen.getByRole('button', { name: 'Remove a.jpg' }));
    expect(listed()).toEqual(['b.mp4']);
    fireEvent.click(screen.getByRole('button', { name: 'Remove b.mp4' }));
    expect(screen.getByText('Add Photos & Videos')).toBeInTheDocument();
    expect(screen.getByText('Drop files here or click to browse (up to 200 files)')).toBeInTheDocument();
    expect(screen.queryByText('Settings')).not.toBeInTheDocument();
  });

  it('offers the settings with their labels and defaults', async () => {
    const page = await openPanel();
    page.bridge.addFiles(['/m/a.jpg']);
    await choose(page, ['/m/a.jpg']);
    const options = (label: string) =>
      Array.from((screen.getByLabelText(label) as HTMLSelectElement).options).map((o) => [o.value, o.text]);
    expect(options('Quality')).toEqual([
      ['good', 'Standard (everyday use) 📱'],
      ['great', 'High (social sharing) 📸'],
      ['best', 'Ultra (professional keeps) 🎥'],
    ]);
    expect(options('Size (width and height)')).toEqual([
      ['original', 'Same as original'],
      ['reduced', 'Reduce slightly to save space'],
      ['max-3840', 'At most 3840 px'],
      ['max-2560', 'At most 2560 px'],
      ['max-1920', 'At most 1920 px'],
    ]);
    expect(options('Video format')).toEqual([
      ['h264', 'H.264 (plays everywhere)'],
      ['hevc', 'HEVC (half the size)'],
    ]);
    expect(options('Speed')).toEqual([
      ['fast', 'Fast (balanced) \u26A1'],
      ['super-fast', 'Super-fast (quick) \u{1F680}'],
      ['ultra-fast', 'Ultra-fast (more space) \u{1F3CE}\u{FE0F}'],
    ]);
    expect(screen.getByLabelText('Quality')).toHaveValue('great');
    expect(screen.getByLabelText('Size (width and height)')).toHaveValue('reduced');
    expect(screen.getByLabelText('Speed')).toHaveValue('super-fast');
    expect(screen.getByLabelText('Video format')).toHaveValue('h264');
    expect(screen.getByRole('checkbox', { name: 'Replace originals' })).not.toBeChecked();

    fireEvent.mouseEnter(screen.getByTestId('speed-help'));
    expect(screen.getByRole('tooltip')).toHaveTextContent('Faster the compression, more space it takes for same quality');
    fireEvent.mouseLeave(screen.getByTestId('speed-help'));
    expect(screen.queryByRole('tooltip')).not.toBeInTheDocument();
  });

  it('shows the supported formats until its close button is pressed', async () => {
    await openPanel();
    fireEvent.click(screen.getByRole('button', { name: 'Supported formats' }));
    const popup = screen.getByRole('dialog', { name: 'Supported Formats' });
    const pills = (name: string) => within(within(popup).getByRole('region', { name })).getAllByRole('listitem').map((li) => li.textContent);
    expect(pills('Image')).toEqual(['.jpg', '.jpeg', '.png', '.webp', '.heic']);
    expect(pills('Video')).toEqual(['.mp4', '.avi', '.mov', '.mpg', '.mpeg', '.mkv', '.webm']);
    fireEvent.click(popup.parentElement!);
    expect(screen.getByRole('dialog', { name: 'Supported Formats' })).toBeInTheDocument();
    fireEvent.click(within(popup).getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });
});

describe('output folder', () => {
  it('defaults to Downloads/Parvula and changes by the folder dialog; cancel keeps it', async () => {
    const page = await openPanel();
    page.bridge.addFiles(['/m/a.jpg']);
    await choose(page, ['/m/a.jpg']);
    expect(screen.getByTestId('output-folder-path')).toHaveTextContent('/home/user/Downloads/Parvula');
    expect(screen.getByText('Click to change location')).toBeInTheDocument();

    page.bridge.handlers['dialog.open'] = () => '/elsewhere/out';
    fireEvent.click(screen.getByTestId('output-folder'));
    await settle();
    expect(page.bridge.callsTo('dialog.open').at(-1)!.args).toEqual({
      directory: true,
      defaultPath: '/home/user/Downloads/Parvula',
    });
    expect(screen.getByTestId('output-folder-path')).toHaveTextContent('/elsewhere/out');

    page.bridge.handlers['dialog.open'] = () => null;
    fireEvent.click(screen.getByTestId('output-folder'));
    await settle();
    page.bridge.handlers['dialog.open'] = () => {
      throw 'no';
    };
    fireEvent.click(screen.getByTestId('output-folder'));
    await settle();
    expect(screen.getByTestId('output-folder-path')).toHaveTextContent('/elsewhere/out');
    expect(page.events.map(([e]) => e)).toEqual(['FILES_SELECTED']);
  });
});

describe('starting a file run', () => {
  async function withFiles() {
    const page = await openPanel();
    page.bridge.addFiles(['/m/b.mp4', '/m/a.jpg', '/m/c.png']);
    await choose(page, ['/m/b.mp4', '/m/a.jpg']);
    await drop(page, { paths: ['/m/c.png'] });
    page.events.length = 0;
    return page;
  }

  it('moves to the compressing screen at once, which sends the entries in list order with the chosen settings', async () => {
    const page = await withFiles();
    const setup = page.bridge.hold('setup_files_compression');
    page.bridge.hold('start_compression');
    fireEvent.change(screen.getByLabelText('Quality'), { target: { value: 'best' } });
    fireEvent.change(screen.getByLabelText('Speed'), { target: { value: 'ultra-fast' } });
    fireEvent.click(screen.getByRole('button', { name: 'Parvula All' }));
    await settle();

    const visit = page.visits.at(-1)!;
    expect(visit).toMatchObject({ path: '/compressing', state: { type: 'files' }, how: 'PUSH' });
    // The list travels along, to come back if the run cannot start.
    expect((visit.state as { files: Array<{ path: string }> }).files.map((f) => f.path)).toEqual([
      '/m/b.mp4',
      '/m/a.jpg',
      '/m/c.png',
    ]);
    expect(screen.getByTestId('file-progress')).toHaveTextContent('Preparing 3 files');
    expect(page.bridge.callsTo('setup_files_compression')[0].args).toEqual({
      outFolderPath: '/home/user/Downloads/Parvula',
      filePaths: ['/m/b.mp4', '/m/a.jpg', '/m/c.png'],
      settings: { quality: 'best', size: 'reduced', speed: 'ultra-fast', keep_location: false, replace_originals: false, video_format: 'h264' },
    });
    expect(page.events).toEqual([
      [
        'START_COMPRESSION_CLICKED',
        { type: 'files', settings: { selected_quality: 'best', selected_size: 'reduced', selected_speed: 'ultra-fast' } },
      ],
    ]);

    setup.resolve(null);
    await settle();
    expect(page.eventNames()).toEqual(['START_COMPRESSION_CLICKED', 'COMPRESSION_START']);
    expect(page.bridge.callsTo('start_compression')).toHaveLength(1);
  });

  it('on failure reports it, shows "Sorry!" and keeps the list', async () => {
    const page = await withFiles();
    page.bridge.handlers['setup_files_compression'] = () => {
      throw 'Failed to read metadata';
    };
    fireEvent.click(screen.getByRole('button', { name: 'Parvula All' }));
    await settle();
    expect(page.events.at(-1)).toEqual(['START_COMPRESSION_ERROR', { type: 'files', error: 'Failed to read metadata' }]);
    const popup = screen.getByRole('dialog');
    expect(within(popup).getByText('Sorry!')).toBeInTheDocument();
    expect(within(popup).getByText('Something went wrong. Please try again later or contact support.')).toBeInTheDocument();
    fireEvent.click(within(popup).getByRole('button', { name: 'OK' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(listed()).toEqual(['b.mp4', 'a.jpg', 'c.png']);
    expect(screen.getByRole('button', { name: 'Parvula All' })).toBeEnabled();
    expect(page.path()).toBe('/dashboard');
  });

  it('cannot start without an output folder: the default could not be made until one is chosen', async () => {
    const page = renderPage('/dashboard', undefined, (bridge) => {
      bridge.handlers['path.defaultOutputFolder'] = () => {
        throw 'no downloads';
      };
    });
    await settle();
    page.bridge.addFiles(['/m/a.jpg']);
    await choose(page, ['/m/a.jpg']);
    expect(screen.getByTestId('output-folder-path').textContent).toBe('');
    const start = screen.getByRole('button', { name: 'Parvula All' });
    expect(start).toBeDisabled();
    fireEvent.click(start);
    await settle();
    expect(page.bridge.callsTo('setup_files_compression')).toHaveLength(0);

    page.bridge.handlers['dialog.open'] = () => '/media/usb/out';
    fireEvent.click(screen.getByTestId('output-folder'));
    await settle();
    page.bridge.hold('setup_files_compression');
    fireEvent.click(screen.getByRole('button', { name: 'Parvula All' }));
    await settle();
    expect(page.bridge.callsTo('setup_files_compression')[0].args.outFolderPath).toBe('/media/usb/out');
  });

  it('a run that cannot start comes back with the list and says why', async () => {
    const page = await withFiles();
    page.bridge.handlers['setup_files_compression'] = () => null;
    const run = page.bridge.hold('start_compression');
    fireEvent.click(screen.getByRole('button', { name: 'Parvula All' }));
    await settle();
    expect(page.path()).toBe('/compressing');
    await new Promise((r) => setTimeout(r, 550));
    run.reject('Permission denied (os error 13)');
    await settle();
    expect(page.path()).toBe('/dashboard');
    const popup = screen.getByRole('dialog');
    expect(within(popup).getByText('Compression could not start')).toBeInTheDocument();
    expect(within(popup).getByText('Permission denied (os error 13)')).toBeInTheDocument();
    fireEvent.click(within(popup).getByRole('button', { name: 'OK' }));
    expect(listed()).toEqual(['b.mp4', 'a.jpg', 'c.png']);
    expect(screen.getByRole('button', { name: 'Parvula All' })).toBeEnabled();
  });
});
