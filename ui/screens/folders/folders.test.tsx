import { fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { FolderStats } from '../../bridge';
import { deferred } from '../../bridge/fake';
import { advance, renderPage, settle } from '../../test/page';
import { DEFAULT_SETTINGS } from '../files/settings';

const LIMIT = 53687091200;

describe('folder selection', () => {
  async function openFolders(prepare?: Parameters<typeof renderPage>[2]) {
    const page = renderPage('/dashboard', undefined, prepare);
    fireEvent.click(screen.getByRole('tab', { name: 'Folders' }));
    await settle();
    page.events.length = 0;
    return page;
  }

  async function pick(page: Awaited<ReturnType<typeof openFolders>>, answer: unknown, size?: number | (() => never)) {
    page.bridge.handlers['dialog.open'] = () => answer;
    if (size !== undefined) page.bridge.handlers['get_folder_size'] = typeof size === 'number' ? () => size : size;
    fireEvent.click(screen.getByRole('button', { name: 'Select Folder' }));
    await settle();
  }

  it('shows its heading and an empty read-only field', async () => {
    await openFolders();
    expect(screen.getByText('Select folder with images and videos')).toBeInTheDocument();
    const field = screen.getByPlaceholderText('Select a folder...');
    expect(field).toHaveAttribute('readonly');
    expect(field).toHaveValue('');
  });

  it('accepts a folder of exactly 50 GB and moves on to the scan', async () => {
    const page = await openFolders();
    page.bridge.hold('scan_folder');
    await pick(page, '/photos', LIMIT);
    expect(page.bridge.callsTo('dialog.open')[0].args).toEqual({ directory: true });
    expect(page.bridge.callsTo('get_folder_size')[0].args).toEqual({ folderPath: '/photos' });
    expect(page.visits.at(-1)).toEqual({ path: '/scanning', state: { folderPath: '/photos' }, how: 'PUSH' });
    expect(page.events.slice(0, 4)).toEqual([
      ['SELECT_FOLDER_START'],
      ['SELECT_FOLDER_DONE', { path: '/photos' }],
      ['GET_FOLDER_SIZE_START', { path: '/photos' }],
      ['GET_FOLDER_SIZE_DONE', { path: '/photos', size: LIMIT, formattedSize: '50.00 GB', time: expect.any(Number) }],
    ]);
    expect((page.events[3][1]!.time as number) >= 0).toBe(true);
  });

  it.each(['Sure', 'Cancel'])('refuses a folder one byte over 50 GB; "%s" only closes the popup', async (button) => {
    const page = await openFolders();
    await pick(page, '/huge', LIMIT + 1);
    const popup = screen.getByRole('dialog');
    expect(within(popup).getByText('Folder too large')).toBeInTheDocument();
    expect(
      within(popup).getByText(
        'The selected folder is 50.00 GB, but we can only handle folders upto 50 GB at a time. Please select a smaller folder or remove some files from it.',
      ),
    ).toBeInTheDocument();
    expect(within(popup).getAllByRole('button').map((b) => b.textContent)).toEqual(['Cancel', 'Sure']);
    fireEvent.click(within(popup).getByRole('button', { name: button }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(page.path()).toBe('/dashboard');
    expect(screen.getByPlaceholderText('Select a folder...')).toHaveValue('/huge');
    expect(page.bridge.callsTo('scan_folder')).toHaveLength(0);
  });

  it('a cancelled dialog reports "error" as the path and keeps the previous path', async () => {
    const page = await openFolders();
    await pick(page, '/first', LIMIT + 5);
    fireEvent.click(screen.getByRole('button', { name: 'Sure' }));
    page.events.length = 0;
    await pick(page, null);
    expect(page.events).toEqual([['SELECT_FOLDER_START'], ['SELECT_FOLDER_DONE', { path: 'error' }]]);
    expect(screen.getByPlaceholderText('Select a folder...')).toHaveValue('/first');
    expect(screen.getByRole('button', { name: 'Select Folder' })).toBeEnabled();
    expect(page.bridge.callsTo('get_folder_size')).toHaveLength(1);
  });

  it('a failed dialog reports its error before "error" as the path', async () => {
    const page = await openFolders();
    page.bridge.handlers['dialog.open'] = () => {
      throw 'portal gone';
    };
    fireEvent.click(screen.getByRole('button', { name: 'Select Folder' }));
    await settle();
    expect(page.events).toEqual([
      ['SELECT_FOLDER_START'],
      ['SELECT_FOLDER_ERROR', { error: 'portal gone' }],
      ['SELECT_FOLDER_DONE', { path: 'error' }],
    ]);
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });

  it('a failed size check shows "Error Occurred" whatever the reason', async () => {
    const page = await openFolders();
    await pick(page, '/Library', () => {
      throw 'Permission denied (os error 13)';
    });
    expect(page.events.at(-1)).toEqual(['GET_FOLDER_SIZE_ERROR', { path: '/Library', error: 'Permission denied (os error 13)' }]);
    const popup = screen.getByRole('dialog');
    expect(within(popup).getByText('Error Occurred')).toBeInTheDocument();
    expect(
      within(popup).getByText(
        'Default device folders like User or Library cannot be selected. Try again with another folder.',
      ),
    ).toBeInTheDocument();
    expect(within(popup).getAllByRole('button').map((b) => b.textContent)).toEqual(['Sure']);
    fireEvent.click(within(popup).getByRole('button', { name: 'Sure' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(screen.getByPlaceholderText('Select a folder...')).toHaveValue('/Library');
  });

  it('reads "Checking size..." and is disabled while measuring', async () => {
    const page = await openFolders();
    const size = page.bridge.hold<number>('get_folder_size');
    await pick(page, '/photos');
    const busy = screen.getByRole('button', { name: 'Checking size...' });
    expect(busy).toBeDisabled();
    expect(within(busy).getByTestId('spinner')).toBeInTheDocument();
    size.resolve(LIMIT + 1);
    await settle();
    expect(screen.getByRole('button', { name: 'Select Folder' })).toBeEnabled();
  });
});

const STATS: FolderStats = {
  image_count: 3,
  video_count: 2,
  total_image_size: 3 * 1048576,
  total_video_size: 1536,
  compressed_image_count: 1,
  compressed_video_count: 0,
};

describe('scanning', () => {
  function startScan(folderPath = '/photos') {
    vi.useFakeTimers();
    const page = renderPage('/scanning', { folderPath });
    const scan = page.bridge.hold<FolderStats>('scan_folder');
    return { page, scan };
  }

  it('scans once the back end has its listener, with no wait of its own, and shows the results', async () => {
    vi.useFakeTimers();
    const listening = deferred<void>();
    const page = renderPage('/scanning', { folderPath: '/photos' }, (bridge) => {
      bridge.heldListens.set('folder-scan:progress', listening);
    });
    const scan = page.bridge.hold<FolderStats>('scan_folder');
    expect(screen.getByText('Scanning folder...')).toBeInTheDocument();
    expect(screen.getByText('/photos')).toBeInTheDocument();
    expect(page.events).toEqual([['SCAN_START']]);
    await advance(2000);
    expect(page.bridge.callsTo('scan_folder')).toHaveLength(0);
    listening.resolve();
    await advance(0);
    expect(page.bridge.listenerCount('folder-scan:progress')).toBe(1);
    expect(page.bridge.callsTo('scan_folder')).toEqual([{ name: 'scan_folder', args: { folderPath: '/photos' } }]);

    page.bridge.emit('folder-scan:progress', '/photos/2024/a.jpg');
    await advance(0);
    expect(screen.getByText('/photos/2024/a.jpg')).toBeInTheDocument();

    scan.resolve(STATS);
    await advance(0);
    expect(page.events).toEqual([['SCAN_START'], ['SCAN_DONE', { time: expect.any(Number), ...STATS }]]);
    expect(page.visits.at(-1)).toEqual({ path: '/scan-results', state: { stats: STATS }, how: 'PUSH' });
    expect(page.bridge.listenerCount('folder-scan:progress')).toBe(0);
  });

  it('a failed scan is reported and returns to the dashboard silently', async () => {
    const { page, scan } = startScan('/p');
    await advance(500);
    scan.reject('Failed to read directory');
    await advance(0);
    expect(page.events).toEqual([['SCAN_START'], ['SCAN_ERROR', { path: '/p', error: 'Failed to read directory' }]]);
    expect(page.path()).toBe('/dashboard');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });

  it('"Cancel" in the stop confirmation lets the scan go on', async () => {
    const { page, scan } = startScan();
    await advance(500);
    fireEvent.click(screen.getByRole('button', { name: 'Stop Scan' }));
    const popup = screen.getByRole('dialog');
    expect(within(popup).getByText('Stop Scanning', { selector: 'h3' })).toBeInTheDocument();
    expect(within(popup).getByText('Are you sure you want to stop the scanning process?')).toBeInTheDocument();
    fireEvent.click(within(popup).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    scan.resolve(STATS);
    await advance(0);
    expect(page.path()).toBe('/scan-results');
    expect(page.bridge.callsTo('stop_folder_scan')).toHaveLength(0);
  });

  it('a confirmed stop returns at once; the late result and late events change nothing', async () => {
    const { page, scan } = startScan();
    await advance(500);
    fireEvent.click(screen.getByRole('button', { name: 'Stop Scan' }));
    fireEvent.click(screen.getByRole('button', { name: 'Stop Scanning' }));
    expect(page.path()).toBe('/dashboard');
    expect(screen.getByRole('tab', { name: 'Files' })).toHaveAttribute('aria-selected', 'true');
    expect(page.bridge.callsTo('stop_folder_scan')).toHaveLength(1);
    await advance(0);
    expect(page.bridge.listenerCount('folder-scan:progress')).toBe(0);
    page.bridge.emit('folder-scan:progress', '/photos/late.jpg');

    scan.resolve(STATS);
    await advance(0);
    expect(page.eventNames()).toEqual(['SCAN_START', 'SCAN_STOPPED']);
    expect(page.visits.map((v) => v.path)).toEqual(['/scanning', '/dashboard']);
  });

  it('a stopped scan that then fails still reports the failure and stays on the dashboard', async () => {
    const { page, scan } = startScan();
    await advance(500);
    fireEvent.click(screen.getByRole('button', { name: 'Stop Scan' }));
    fireEvent.click(screen.getByRole('button', { name: 'Stop Scanning' }));
    scan.reject('Scan stopped');
    await advance(0);
    expect(page.events).toEqual([['SCAN_START'], ['SCAN_STOPPED'], ['SCAN_ERROR', { path: '/photos', error: 'Scan stopped' }]]);
    expect(page.path()).toBe('/dashboard');
  });

  it('a stop confirmed before the listener is in place never asks for the scan', async () => {
    vi.useFakeTimers();
    const listening = deferred<void>();
    const page = renderPage('/scanning', { folderPath: '/photos' }, (bridge) => {
      bridge.heldListens.set('folder-scan:progress', listening);
    });
    await advance(100);
    fireEvent.click(screen.getByRole('button', { name: 'Stop Scan' }));
    fireEvent.click(screen.getByRole('button', { name: 'Stop Scanning' }));
    listening.resolve();
    await advance(2000);
    expect(page.bridge.callsTo('scan_folder')).toHaveLength(0);
    expect(page.eventNames()).toEqual(['SCAN_START', 'SCAN_STOPPED']);
    expect(page.path()).toBe('/dashboard');
  });
});

describe('scan results', () => {
  const stats = (s: Partial<FolderStats>): FolderStats => ({ ...STATS, ...s });
  const card = (name: string) => screen.getByLabelText(name);

  it('shows counts and sizes and starts the folder run with the kept settings', async () => {
    const page = renderPage('/scan-results', { stats: STATS });
    page.bridge.hold('start_compression');
    await settle();
    expect(screen.getByRole('heading', { name: 'Scan Results' })).toBeInTheDocument();
    expect(card('Images')).toHaveTextContent('3 (3.00 MB)');
    expect(card('Videos')).toHaveTextContent('2 (1.50 KB)');
    expect(screen.getByText('Found 1 images and videos that are already compressed and will be copied')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Start Compression' }));
    expect(page.events).toEqual([['START_COMPRESSION_CLICKED', { type: 'folders' }], ['COMPRESSION_START', { type: 'folders' }]]);
    expect(page.visits.at(-1)).toEqual({ path: '/compressing', state: { type: 'folders', settings: DEFAULT_SETTINGS }, how: 'PUSH' });
    // The scan filled the back end's queue: only the kept settings are read before the run.
    expect(page.bridge.calls).toEqual([{ name: 'get_saved_settings', args: {} }]);
  });

  it.each([
    ['names where the run will write', '/photos/trip_compressed_(1)', 'Results go to/photos/trip_compressed_(1)'],
    ['says nothing of it when an older record does not tell', undefined, null],
  ])('%s', (_, folder, line) => {
    renderPage('/scan-results', { stats: stats({ output_folder: folder }) });
    const shown = screen.queryByTestId('scan-output');
    if (line === null) {
      expect(shown).not.toBeInTheDocument();
    } else {
      expect(shown!.parentElement).toHaveTextContent(line);
      expect(shown).toHaveAttribute('title', folder);
    }
  });

  it.each([
    ['nothing at all', stats({ image_count: 0, video_count: 0, total_image_size: 0, total_video_size: 0, compressed_image_count: 0 }), false],
    ['only already-compressed media', stats({ image_count: 0, video_count: 0, total_image_size: 0, total_video_size: 0, compressed_image_count: 2, compressed_video_count: 3 }), true],
  ])('a folder with %s offers only "Go Back"', (_, s, foundLine) => {
    const page = renderPage('/scan-results', { stats: s });
    expect(card('Images')).toHaveTextContent('0 (None)');
    expect(card('Videos')).toHaveTextContent('0 (None)');
    expect(screen.getByText('No image or video to compress')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Start Compression' })).not.toBeInTheDocument();
    expect(screen.queryByText(/^Found 5 images and videos/) !== null).toBe(foundLine);
    fireEvent.click(screen.getByRole('button', { name: 'Go Back' }));
    expect(page.path()).toBe('/dashboard');
  });

  it('shows no already-compressed line when there are none; "Back" returns to the dashboard', () => {
    const page = renderPage('/scan-results', { stats: stats({ compressed_image_count: 0 }) });
    expect(screen.queryByText(/already compressed/)).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Start Compression' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(page.path()).toBe('/dashboard');
    expect(page.events).toEqual([]);
  });
});
