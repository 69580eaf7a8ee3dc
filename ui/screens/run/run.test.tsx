import { fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { CompressionResults } from '../../bridge';
import { deferred, runResults, type FakeFile } from '../../bridge/fake';
import { advance, renderPage, settle } from '../../test/page';
import { progressLine, runShare, secondsLeft } from './fileProgress';

const RESULTS: CompressionResults = {
  compressed_folder: '/home/user/Downloads/Parvula',
  original_size: 3 * 1048576,
  compressed_size: 1048576,
  compressed_images: 4,
  compressed_videos: 1,
  copied_files: 2,
  copied_files_size: 1536,
  failed_files: ['/m/bad one.mp4', '/m/b.jpg'],
  time_taken: 3661,
};

function startRun(state: unknown = { type: 'files' }) {
  vi.useFakeTimers();
  const page = renderPage('/compressing', state);
  const run = page.bridge.hold<CompressionResults>('start_compression');
  return { page, run };
}

const heading = () => screen.getByRole('heading', { level: 2 }).textContent;
const percent = () => screen.getByTestId('percent').textContent;

describe('compressing', () => {
  it('starts with an empty display and runs once the back end has its listeners, with no wait of its own', async () => {
    vi.useFakeTimers();
    const listening = deferred<void>();
    const page = renderPage('/compressing', { type: 'files' }, (bridge) => {
      bridge.heldListens.set('compression:file-progress', listening);
    });
    page.bridge.hold('start_compression');
    expect(heading()).toBe('Compressing ()');
    expect(percent()).toBe('0% Complete');
    expect(screen.getByTestId('file-progress')).toHaveTextContent('Preparing files');
    expect(screen.getByText('Currently processing:')).toBeInTheDocument();
    expect(page.events).toEqual([['COMPRESSION_START', { type: 'files' }]]);
    await advance(0);
    expect(page.bridge.listenerCount('compression:progress')).toBe(1);
    expect(page.bridge.listenerCount('window:close-requested')).toBe(1);
    await advance(2000);
    expect(page.bridge.callsTo('start_compression')).toHaveLength(0);
    listening.resolve();
    await advance(0);
    expect(page.bridge.callsTo('start_compression')).toEqual([{ name: 'start_compression', args: {} }]);
  });

  it('a file run is on show at once: "Preparing N files" while its list is set up, then the run', async () => {
    vi.useFakeTimers();
    const settings = { quality: 'good', size: 'reduced', speed: 'fast', keep_location: false };
    const setupArgs = { outFolderPath: '/out', filePaths: ['/m/a.jpg', '/m/b.mp4'], settings };
    const page = renderPage('/compressing', { type: 'files', setup: setupArgs });
    const prepared = page.bridge.hold('setup_files_compression');
    page.bridge.hold('start_compression');
    expect(screen.getByTestId('file-progress')).toHaveTextContent('Preparing 2 files');
    await advance(0);
    expect(page.bridge.callsTo('setup_files_compression')).toEqual([{ name: 'setup_files_compression', args: setupArgs }]);
    expect(page.bridge.callsTo('start_compression')).toHaveLength(0);
    expect(page.events).toEqual([]);
    prepared.resolve(null);
    await advance(0);
    expect(page.events).toEqual([['COMPRESSION_START', { type: 'files' }]]);
    expect(page.bridge.callsTo('start_compression')).toHaveLength(1);
    page.bridge.emit('compression:progress', { file_name: '/m/a.jpg', current: 1, total: 2 });
    await advance(0);
    expect(screen.getByTestId('file-progress')).not.toHaveTextContent('Preparing');
  });

  it.each([
    [1, 8, '1/8', '0% Complete', 0],
    [2, 8, '2/8', '13% Complete', 12.5],
    [8, 8, '8/8', '88% Complete', 87.5],
    [2, 3, '2/3', '33% Complete', 100 / 3],
    [1, 1, '1/1', '0% Complete', 0],
    [30, 200, '30/200', '15% Complete', 14.5],
  ])('progress %d of %d reads %s and %s', async (current, total, count, line, share) => {
    const { page } = startRun();
    await advance(0);
    page.bridge.emit('compression:progress', { file_name: `/in/file-${current}.mov`, current, total });
    await advance(0);
    expect(heading()).toBe(`Compressing (${count})`);
    expect(percent()).toBe(line);
    expect(screen.getByText(`/in/file-${current}.mov`)).toBeInTheDocument();
    expect(Number(screen.getByRole('progressbar').getAttribute('aria-valuenow'))).toBeCloseTo(share);
  });

  it('reports the results and shows them; its listeners are then removed', async () => {
    const { page, run } = startRun({ type: 'folders' });
    await advance(0);
    run.resolve(RESULTS);
    await advance(0);
    expect(page.events).toEqual([
      ['COMPRESSION_START', { type: 'folders' }],
      [
        'COMPRESSION_DONE',
        {
          original_size: 3145728,
          compressed_size: 1048576,
          compressed_images: 4,
          compressed_videos: 1,
          copied_files_count: 2,
          failed_files: '/m/bad one.mp4,/m/b.jpg',
          failed_files_count: 2,
          time: 3661,
          type: 'folders',
        },
      ],
    ]);
    expect(page.visits.at(-1)).toEqual({ path: '/results', state: { results: RESULTS }, how: 'PUSH' });
    expect(page.bridge.listenerCount('compression:progress')).toBe(0);
    expect(page.bridge.listenerCount('window:close-requested')).toBe(0);
  });

  it('a run without failures reports an empty failure list; a missing type is reported as ""', async () => {
    const { page, run } = startRun(null);
    await advance(0);
    run.resolve({ ...RESULTS, failed_files: [] });
    await advance(0);
    expect(page.events[0]).toEqual(['COMPRESSION_START', { type: '' }]);
    expect(page.events[1][1]).toMatchObject({ failed_files: '', failed_files_count: 0, type: '' });
  });

  it('a run that fails to start is reported and returns to the dashboard, saying why', async () => {
    const { page, run } = startRun({ type: 'folders' });
    await advance(0);
    run.reject('A compression is already running');
    await advance(0);
    expect(page.events.at(-1)).toEqual(['COMPRESSION_ERROR', { error: 'A compression is already running', type: 'folders' }]);
    expect(page.path()).toBe('/dashboard');
    const popup = screen.getByRole('dialog');
    expect(within(popup).getByText('Compression could not start')).toBeInTheDocument();
    expect(within(popup).getByText('A compression is already running')).toBeInTheDocument();
    expect(page.bridge.listenerCount('window:close-requested')).toBe(0);
  });

  it('a stop is confirmed first, can be sent again, and the run still ends on the results', async () => {
    const { page, run } = startRun();
    await advance(0);
    fireEvent.click(screen.getByRole('button', { name: 'Stop Compression' }));
    const popup = screen.getByRole('dialog');
    expect(within(popup).getByText('Stop Compression', { selector: 'h3' })).toBeInTheDocument();
    expect(
      within(popup).getByText('Are you sure you want to stop the compression process? Any files compressed so far will be saved.'),
    ).toBeInTheDocument();
    fireEvent.click(within(popup).getByRole('button', { name: 'Cancel' }));
    expect(page.bridge.callsTo('stop_compression')).toHaveLength(0);

    for (let i = 0; i < 2; i++) {
      fireEvent.click(screen.getByRole('button', { name: 'Stop Compression' }));
      fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Stop Compression' }));
    }
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(page.bridge.callsTo('stop_compression')).toHaveLength(2);
    expect(page.path()).toBe('/compressing');

    const partial = { ...RESULTS, compressed_images: 1, failed_files: [] };
    run.resolve(partial);
    await advance(0);
    expect(page.eventNames()).toEqual(['COMPRESSION_START', 'COMPRESSION_STOPPED', 'COMPRESSION_STOPPED', 'COMPRESSION_DONE']);
    expect(page.events[1]).toEqual(['COMPRESSION_STOPPED', { type: 'files' }]);
    expect(page.visits.at(-1)!.state).toEqual({ results: partial });
  });

  it('a stop confirmed in the first 500 ms still asks for the run', async () => {
    const { page, run } = startRun();
    await advance(100);
    fireEvent.click(screen.getByRole('button', { name: 'Stop Compression' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Stop Compression' }));
    await advance(400);
    expect(page.bridge.callsTo('start_compression')).toHaveLength(1);
    run.resolve({ ...RESULTS, original_size: 0, compressed_size: 0, compressed_images: 0, compressed_videos: 0, copied_files: 0 });
    await advance(0);
    expect(page.path()).toBe('/results');
  });

  it('asks before the window closes during a run; declining keeps it open', async () => {
    const { page, run } = startRun();
    await advance(0);
    page.bridge.emit('window:close-requested', null);
    await advance(0);
    expect(page.bridge.callsTo('dialog.confirm')).toEqual([
      {
        name: 'dialog.confirm',
        args: {
          title: 'Compression in progress',
          message: 'Are you sure you want to quit the app?',
          kind: 'error',
          okLabel: 'Stop and quit',
          cancelLabel: 'Keep compressing',
        },
      },
    ]);
    expect(page.bridge.callsTo('window.destroy')).toHaveLength(0);

    page.bridge.handlers['dialog.confirm'] = () => true;
    page.bridge.emit('window:close-requested', null);
    await advance(0);
    expect(page.bridge.callsTo('window.destroy')).toHaveLength(1);
    expect(page.bridge.callsTo('stop_compression')).toHaveLength(0);

    run.resolve(RESULTS);
    await advance(0);
    expect(page.bridge.listenerCount('window:close-requested')).toBe(0);
  });

  it('asks once while its question is open, however often closing is requested', async () => {
    const { page } = startRun();
    await advance(0);
    const answer = page.bridge.hold<boolean>('dialog.confirm');
    page.bridge.emit('window:close-requested', null);
    page.bridge.emit('window:close-requested', null);
    await advance(0);
    expect(page.bridge.callsTo('dialog.confirm')).toHaveLength(1);
    answer.resolve(false);
    await advance(0);
    page.bridge.emit('window:close-requested', null);
    await advance(0);
    expect(page.bridge.callsTo('dialog.confirm')).toHaveLength(2);
    expect(page.bridge.callsTo('window.destroy')).toHaveLength(0);
  });
});

describe('results', () => {
  const value = (label: string) => screen.getByText(label).nextElementSibling!.textContent;

  it('shows the figures of a run', () => {
    renderPage('/results', { results: RESULTS });
    expect(screen.getByText('Compression Complete!')).toBeInTheDocument();
    expect(value('Original Size')).toBe('3.00 MB');
    expect(value('Compressed Size')).toBe('1.00 MB');
    expect(value('Images Compressed')).toBe('4');
    expect(value('Videos Compressed')).toBe('1');
    expect(value('Files Copied')).toBe('2 (1.50 KB)');
    expect(value('Time Taken')).toBe('1h 1m 1s');
    expect(screen.getByText('Space Saved')).toBeInTheDocument();
    expect(screen.getByTestId('space-saved')).toHaveTextContent('2.00 MB');
    expect(screen.queryByText(/bad one/)).not.toBeInTheDocument();
  });

  it('lists the files that failed, with their reasons, behind one line', () => {
    renderPage('/results', { results: { ...RESULTS, failed_reasons: ['FFmpeg process failed', 'Not a regular file'] } });
    expect(screen.getByText('Compression Complete!')).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '2 files could not be compressed' }));
    const popup = screen.getByRole('dialog', { name: 'Files not compressed' });
    const rows = within(popup).getAllByRole('listitem').map((li) => li.textContent);
    expect(rows).toEqual(['/m/bad one.mp4FFmpeg process failed', '/m/b.jpgNot a regular file']);
    fireEvent.click(within(popup).getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });

  it.each([
    ['nothing failed', { ...RESULTS, failed_files: [] }, 'Compression Complete!', null],
    ['one file failed, no reason given', { ...RESULTS, failed_files: ['/a.jpg'] }, 'Compression Complete!', '1 file could not be compressed'],
    [
      'every file failed',
      { ...RESULTS, compressed_images: 0, compressed_videos: 0, copied_files: 0, failed_reasons: ['x', 'y'] },
      'Compression finished with errors',
      '2 files could not be compressed',
    ],
  ])('when %s the title reads as it should', (_, results, title, line) => {
    renderPage('/results', { results });
    const heading = screen.getByRole('heading', { level: 2 });
    expect(heading).toHaveTextContent(title);
    // With failures: a warning badge, not a check, and the count is the first line under the title.
    expect(document.querySelector('[data-badge]')).toHaveAttribute('data-badge', line ? 'warning' : 'done');
    if (line) {
      expect(screen.getByTestId('failures')).toHaveTextContent(line);
      const below = [...document.querySelectorAll('[data-testid="results-body"] p, [data-testid="results-body"] button, [data-testid="results-body"] dt')];
      expect(below.find((e) => heading.compareDocumentPosition(e) & Node.DOCUMENT_POSITION_FOLLOWING)).toBe(screen.getByTestId('failures'));
    } else expect(screen.queryByTestId('failures')).not.toBeInTheDocument();
  });

  it('names the output folder, keeping its end in view and the whole path in its text and tooltip', () => {
    const folder = '/home/someone-with-a-long-name/Downloads/photos_compressed';
    renderPage('/results', { results: { ...RESULTS, compressed_folder: folder } });
    const path = screen.getByTestId('output-path');
    expect(path).toHaveTextContent(folder);
    expect(path).toHaveAttribute('title', folder);
    // The last part stands apart: it never gives way to the ellipsis.
    expect(path.lastElementChild).toHaveTextContent('/photos_compressed');
    expect(path.lastElementChild).toHaveClass('shrink-0');
  });

  it('a failure without a reason reads as unknown', () => {
    renderPage('/results', { results: { ...RESULTS, failed_files: ['/a.jpg'] } });
    fireEvent.click(screen.getByTestId('failures'));
    expect(within(screen.getByRole('dialog')).getByText('Unknown reason')).toBeInTheDocument();
  });

  it.each([
    ['compressed nothing and copied nothing', { ...RESULTS, original_size: 0, compressed_size: 0, compressed_images: 0, compressed_videos: 0, copied_files: 0, copied_files_size: 0, time_taken: 0 }, ['None', 'None', '0 ', '0s', 'None']],
    ['grew the files', { ...RESULTS, original_size: 1000, compressed_size: 2000 }, ['1000.00 Bytes', '1.95 KB', '2 (1.50 KB)', '1h 1m 1s', 'None']],
    ['was entered without results', undefined, ['None', 'None', '0 ', '0s', 'None']],
  ])('a run that %s', (_, results, [original, compressed, copied, time, saved]) => {
    renderPage('/results', results === undefined ? null : { results });
    expect(value('Original Size')).toBe(original);
    expect(value('Compressed Size')).toBe(compressed);
    expect(value('Files Copied')).toBe(copied);
    expect(value('Time Taken')).toBe(time);
    expect(screen.getByTestId('space-saved')).toHaveTextContent(saved);
  });

  it('"Open Folder" reveals the output folder, ignoring a failure; "Done" returns to an empty dashboard', async () => {
    const page = renderPage('/results', { results: RESULTS });
    page.bridge.handlers['opener.reveal'] = () => {
      throw 'no file manager';
    };
    fireEvent.click(screen.getByRole('button', { name: 'Open Folder' }));
    await settle();
    expect(page.bridge.callsTo('opener.reveal')).toEqual([{ name: 'opener.reveal', args: { path: RESULTS.compressed_folder } }]);
    expect(screen.getByText('Compression Complete!')).toBeInTheDocument();

    fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    expect(page.path()).toBe('/dashboard');
    expect(screen.getByRole('tab', { name: 'Files' })).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByText('0/200')).toBeInTheDocument();
  });
});

describe('results: each file, a stop, and reasons in plain words', () => {
  const SIX: FakeFile[] = [
    { input: '/in/beach.jpg', outcome: 'compressed', original_size: 3 * 1048576, result_size: 786432 },
    { input: '/in/icon.png', outcome: 'copied', original_size: 150000 },
    { input: '/in/low.jpg', outcome: 'kept_original', original_size: 922000 },
    {
      input: '/in/broken.heic',
      outcome: 'failed',
      reason: 'This file is damaged or is not a photo',
      tool: 'FFmpeg process failed: Invalid data found when processing input',
    },
    { input: '/in/sub/clip.mov', outcome: 'stopped', original_size: 5000000 },
    { input: '/in/last.mp4', outcome: 'not_started' },
  ];

  it.each<[string, CompressionResults, string, string | null, string | null]>([
    ['everything went through', runResults([{ input: '/a.jpg', outcome: 'compressed' }, { input: '/b.png', outcome: 'copied' }]), 'Compression Complete!', null, null],
    ['a file was kept as it was', runResults([{ input: '/a.jpg', outcome: 'kept_original' }]), 'Compression Complete!', null, null],
    ['one of two failed', runResults([{ input: '/a.jpg', outcome: 'compressed' }, { input: '/b.jpg', outcome: 'failed' }]), 'Compression Complete!', null, '1 file could not be compressed'],
    ['every file failed', runResults([{ input: '/a.jpg', outcome: 'failed' }, { input: '/b.jpg', outcome: 'failed' }]), 'Compression finished with errors', null, '2 files could not be compressed'],
    ['a stop interrupted the last file', runResults([{ input: '/a.jpg', outcome: 'compressed' }, { input: '/b.mp4', outcome: 'stopped' }]), 'Compression stopped', null, null],
    ['a stop left one file', runResults([{ input: '/a.mp4', outcome: 'stopped' }, { input: '/b.jpg', outcome: 'not_started' }]), 'Compression stopped', '1 file was not started', null],
    ['a stop came before the first file', runResults([1, 2, 3].map((n) => ({ input: `/${n}.jpg`, outcome: 'not_started' as const }))), 'Compression stopped', '3 files were not started', null],
    ['a stop came after a failure', runResults(SIX), 'Compression stopped', '1 file was not started', '1 file could not be compressed'],
  ])('when %s the title reads as it should', (_, results, title, notStarted, failed) => {
    renderPage('/results', { results });
    expect(screen.getByRole('heading', { level: 2 })).toHaveTextContent(title);
    expect(document.querySelector('[data-badge]')).toHaveAttribute(
      'data-badge',
      title === 'Compression stopped' ? 'stopped' : failed ? 'warning' : 'done',
    );
    if (notStarted) expect(screen.getByTestId('not-started')).toHaveTextContent(notStarted);
    else expect(screen.queryByTestId('not-started')).not.toBeInTheDocument();
    if (failed) expect(screen.getByTestId('failures')).toHaveTextContent(failed);
    else expect(screen.queryByTestId('failures')).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Done' })).toBeInTheDocument();
  });

  it('"Show each file" lists every file in queue order with what became of it; Escape closes it', () => {
    renderPage('/results', { results: runResults(SIX) });
    const open = screen.getByRole('button', { name: 'Show each file' });
    open.focus();  // as a click or the keyboard leaves it
    fireEvent.click(open);
    const popup = screen.getByRole('dialog', { name: 'Each file' });
    const list = within(popup).getByRole('list', { name: 'Files in queue order' });
    expect(list).toHaveFocus();
    const rows = within(list)
      .getAllByRole('listitem')
      .map((li) => [...li.querySelectorAll('p')].map((p) => p.textContent));
    expect(rows).toEqual([
      ['beach.jpg → beach.jpg', '3.00 MB → 768.00 KB'],
      ['icon.png → icon.png', 'Already compressed, copied as it was'],
      ['low.jpg → low.jpg', 'Kept the original: compressing did not make it smaller'],
      ['broken.heic', 'This file is damaged or is not a photo'],
      ['clip.mov', 'Stopped while being compressed'],
      ['last.mp4', 'Not started'],
    ]);
    expect(within(list).getByText('clip.mov')).toHaveAttribute('title', '/in/sub/clip.mov');
    expect(within(list).getByText('beach.jpg → beach.jpg')).toHaveAttribute('title', '/in/beach.jpg → /home/user/Downloads/Parvula/beach.jpg');
    fireEvent.keyDown(list, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(open).toHaveFocus();
    fireEvent.click(open);
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });

  it('a failure without a plain reason shows the tool\'s text in the list of each file', () => {
    renderPage('/results', {
      results: runResults([{ input: '/in/x.mp4', outcome: 'failed', reason: null, tool: 'FFmpeg process failed: exit 1' }]),
    });
    fireEvent.click(screen.getByRole('button', { name: 'Show each file' }));
    expect(within(screen.getByRole('dialog')).getByText('FFmpeg process failed: exit 1')).toBeInTheDocument();
  });

  it('lists 200 files in a list that scrolls inside its popup', () => {
    const queued: FakeFile[] = Array.from({ length: 200 }, (_, i) => ({
      input: `/in/photo-${String(i + 1).padStart(3, '0')}.jpg`,
      outcome: i % 2 ? 'copied' : 'compressed',
    }));
    renderPage('/results', { results: runResults(queued) });
    fireEvent.click(screen.getByRole('button', { name: 'Show each file' }));
    const list = screen.getByRole('list', { name: 'Files in queue order' });
    const items = within(list).getAllByRole('listitem');
    expect(items).toHaveLength(200);
    expect(items[0]).toHaveTextContent('photo-001.jpg');
    expect(items[199]).toHaveTextContent('photo-200.jpg');
    // Its card is held to the window's height and the list scrolls within it.
    expect(screen.getByRole('dialog').className).toContain('max-h-[80vh]');
    expect(list.className).toContain('overflow-y-auto');
  });

  it('an older record without accounts shows no "Show each file"', () => {
    renderPage('/results', { results: RESULTS });
    expect(screen.queryByRole('button', { name: 'Show each file' })).not.toBeInTheDocument();
    expect(screen.getByText('Compression Complete!')).toBeInTheDocument();
  });

  it.each([
    [
      'a plain reason, with the tool\'s text in small print under it',
      { reason: 'The disk is full', tool: 'Failed to write output: No space left on device (os error 28)' },
      ['/in/a.jpg', 'The disk is full', 'Failed to write output: No space left on device (os error 28)'],
    ],
    ['the tool\'s text alone when no plain reason is known', { reason: null, tool: 'FFmpeg process failed: exit 1' }, ['/in/a.jpg', 'FFmpeg process failed: exit 1']],
    [
      'a plain reason alone when the tool said nothing',
      { reason: 'The picture is larger than 100 megapixels', tool: '' },
      ['/in/a.jpg', 'The picture is larger than 100 megapixels'],
    ],
  ])('the failure list shows %s', (_, failure, texts) => {
    renderPage('/results', { results: runResults([{ input: '/in/a.jpg', outcome: 'failed', ...failure }]) });
    fireEvent.click(screen.getByRole('button', { name: '1 file could not be compressed' }));
    const list = screen.getByRole('list', { name: 'Failed files' });
    expect([...within(list).getByRole('listitem').querySelectorAll('p')].map((p) => p.textContent)).toEqual(texts);
    fireEvent.keyDown(list, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });

  it('the stopped file is no failure, and the figures count what was done', () => {
    renderPage('/results', { results: runResults(SIX) });
    const value = (label: string) => screen.getByText(label).nextElementSibling!.textContent;
    expect(value('Images Compressed')).toBe('1');
    expect(value('Files Copied')).toBe('2 (1.02 MB)');
    fireEvent.click(screen.getByTestId('failures'));
    expect(within(screen.getByRole('list', { name: 'Failed files' })).getAllByRole('listitem')).toHaveLength(1);
  });
});

describe('progress of the run', () => {
  it.each([
    [0, null, 'This video: 0%'],
    [0.424, null, 'This video: 42%'],
    [0.999, null, 'This video: 99%'],
    [1, null, 'This video: 100%'],
    [0.5, 30, 'This video: 50% · less than a minute left'],
    [0.5, 60, 'This video: 50% · about 1 min left'],
    [0.5, 170, 'This video: 50% · about 3 min left'],
    [0.5, 89 * 60, 'This video: 50% · about 89 min left'],
    [0.5, 3 * 3600, 'This video: 50% · about 3 h left'],
    [null, null, ''],
    [null, 30, 'Less than a minute left'],
    [null, 170, 'About 3 min left'],
  ])('video at %s with %s s left reads "%s"', (fraction, left, text) => {
    expect(progressLine(fraction, left)).toBe(text);
  });

  it.each([
    // The back end's share of work wins; without it, files count alike.
    [0.3, 2, 4, 0.5, 0.3],
    [1.2, 2, 4, 0, 1],
    [undefined, 2, 4, 0.5, 0.375],
    [undefined, 1, 3, 0, 0],
    [undefined, 1, 0, 0, 0],
  ])('work_done %s at file %s of %s, video at %s: %s of the run done', (workDone, current, total, fraction, share) => {
    expect(runShare(workDone, current, total, fraction)).toBeCloseTo(share);
  });

  it.each([
    [9.9, 0.5, null],
    [10, 0.5, 10],
    [30, 0.375, 50],
    [60, 0.049, null],
    [60, 0.05, 1140],
    [20, 0, null],
    [120, 1, 0],
  ])('after %s s with %s of the work done: %s s left', (elapsed, share, left) => {
    const got = secondsLeft(elapsed, share);
    if (left === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(left);
  });

  it('the bar follows the work done, also within a video', async () => {
    const { page } = startRun();
    await advance(0);
    const bar = () => Number(screen.getByRole('progressbar').getAttribute('aria-valuenow'));
    page.bridge.emit('compression:progress', { file_name: '/in/a.jpg', current: 1, total: 3, work_done: 0 });
    await advance(0);
    expect(percent()).toBe('0% Complete');
    // The second file starts after a small photo: a tenth of the work, not a third.
    page.bridge.emit('compression:progress', { file_name: '/in/b.mov', current: 2, total: 3, work_done: 0.1 });
    await advance(0);
    expect([percent(), bar()]).toEqual(['10% Complete', 10]);
    page.bridge.emit('compression:file-progress', { current: 2, fraction: 0.5, work_done: 0.455 });
    await advance(0);
    expect(percent()).toBe('46% Complete');
    expect(bar()).toBeCloseTo(45.5);
    expect(screen.getByTestId('file-progress')).toHaveTextContent('This video: 50%');
    expect(heading()).toBe('Compressing (2/3)');
  });

  it('without the share of work, the bar counts files and stands still within a video', async () => {
    const { page } = startRun();
    await advance(0);
    page.bridge.emit('compression:progress', { file_name: '/in/b.mov', current: 2, total: 4 });
    page.bridge.emit('compression:file-progress', { current: 2, fraction: 0.5 });
    await advance(0);
    expect(percent()).toBe('25% Complete');
    expect(screen.getByTestId('file-progress')).toHaveTextContent('This video: 50%');
  });

  it('shows the time left for photos and videos only once it is steady: after 10 s and 5 % of the work', async () => {
    const { page } = startRun();
    await advance(0);
    const line = () => screen.getByTestId('file-progress').textContent;
    page.bridge.emit('compression:progress', { file_name: '/in/a.jpg', current: 1, total: 40, work_done: 0 });
    await advance(0);
    expect(line()).toBe('');
    // 5 s in, a fifth done: too soon.
    await advance(5000);
    page.bridge.emit('compression:progress', { file_name: '/in/b.jpg', current: 2, total: 40, work_done: 0.2 });
    await advance(0);
    expect(line()).toBe('');
    // 60 s in, 4 % done: too little.
    await advance(55000);
    page.bridge.emit('compression:progress', { file_name: '/in/c.jpg', current: 3, total: 40, work_done: 0.04 });
    await advance(0);
    expect(line()).toBe('');
    // 120 s in, half done: 2 min more, for a photo too.
    await advance(60000);
    page.bridge.emit('compression:progress', { file_name: '/in/d.jpg', current: 4, total: 40, work_done: 0.5 });
    await advance(0);
    expect(line()).toBe('About 2 min left');
    page.bridge.emit('compression:progress', { file_name: '/in/e.mov', current: 5, total: 40, work_done: 0.5 });
    page.bridge.emit('compression:file-progress', { current: 5, fraction: 0.25, work_done: 0.8 });
    await advance(0);
    // 120 s for 80 %: 30 s more.
    expect(line()).toBe('This video: 25% · less than a minute left');
    // A late report for an earlier file changes nothing.
    page.bridge.emit('compression:file-progress', { current: 4, fraction: 0.9, work_done: 0.1 });
    await advance(0);
    expect(line()).toBe('This video: 25% · less than a minute left');
    expect(percent()).toBe('80% Complete');
  });

  it('an older back end: the time left of a video once the run has gone on for 10 s', async () => {
    const { page } = startRun();
    await advance(0);
    const line = () => screen.getByTestId('file-progress').textContent;
    page.bridge.emit('compression:progress', { file_name: '/in/a.jpg', current: 1, total: 2 });
    await advance(0);
    expect(line()).toBe('');
    page.bridge.emit('compression:progress', { file_name: '/in/b.mov', current: 2, total: 2 });
    page.bridge.emit('compression:file-progress', { current: 2, fraction: 0.25 });
    await advance(0);
    expect(line()).toBe('This video: 25%');
    expect(percent()).toBe('50% Complete');
    await advance(12000);
    page.bridge.emit('compression:file-progress', { current: 2, fraction: 0.5 });
    await advance(0);
    // 12 s for 75% of the run: 4 s more.
    expect(line()).toBe('This video: 50% · less than a minute left');
  });
});
