import { fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { CompressionResults } from '../../bridge';
import { advance, renderPage, settle } from '../../test/page';
import { fileProgressLine, secondsLeft } from './fileProgress';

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
  it('starts with an empty display, waits 500 ms with its listeners in place, then runs', async () => {
    const { page } = startRun();
    expect(heading()).toBe('Compressing ()');
    expect(percent()).toBe('0% Complete');
    expect(screen.getByText('Currently processing:')).toBeInTheDocument();
    expect(page.events).toEqual([['COMPRESSION_START', { type: 'files' }]]);
    await advance(0);
    expect(page.bridge.listenerCount('compression:progress')).toBe(1);
    expect(page.bridge.listenerCount('window:close-requested')).toBe(1);
    await advance(499);
    expect(page.bridge.callsTo('start_compression')).toHaveLength(0);
    await advance(1);
    expect(page.bridge.callsTo('start_compression')).toEqual([{ name: 'start_compression', args: {} }]);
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
    await advance(500);
    page.bridge.emit('compression:progress', { file_name: `/in/file-${current}.mov`, current, total });
    await advance(0);
    expect(heading()).toBe(`Compressing (${count})`);
    expect(percent()).toBe(line);
    expect(screen.getByText(`/in/file-${current}.mov`)).toBeInTheDocument();
    expect(Number(screen.getByRole('progressbar').getAttribute('aria-valuenow'))).toBeCloseTo(share);
  });

  it('reports the results and shows them; its listeners are then removed', async () => {
    const { page, run } = startRun({ type: 'folders' });
    await advance(500);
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
    await advance(500);
    run.resolve({ ...RESULTS, failed_files: [] });
    await advance(0);
    expect(page.events[0]).toEqual(['COMPRESSION_START', { type: '' }]);
    expect(page.events[1][1]).toMatchObject({ failed_files: '', failed_files_count: 0, type: '' });
  });

  it('a run that fails to start is reported and returns to the dashboard, saying why', async () => {
    const { page, run } = startRun({ type: 'folders' });
    await advance(500);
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
    await advance(500);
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
    await advance(500);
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
    await advance(500);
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
    expect(screen.getByRole('heading', { level: 2 })).toHaveTextContent(title);
    if (line) expect(screen.getByTestId('failures')).toHaveTextContent(line);
    else expect(screen.queryByTestId('failures')).not.toBeInTheDocument();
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

describe('progress inside a video', () => {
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
  ])('fraction %s with %s s left reads "%s"', (fraction, left, text) => {
    expect(fileProgressLine(fraction, left)).toBe(text);
  });

  it.each([
    [9.9, 1, 1, 0.5, null],
    [10, 1, 1, 0.5, 10],
    [30, 2, 4, 0.5, 50],
    [60, 2, 2, 0, 60],
    [20, 1, 3, 0, null],
  ])('after %s s at file %s of %s, %s done: %s s left', (elapsed, current, total, fraction, left) => {
    expect(secondsLeft(elapsed, current, total, fraction)).toBe(left);
  });

  it('shows the line for a video only, and the time left once the run has gone on for 10 s', async () => {
    const { page } = startRun();
    await advance(500);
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
    // A late report for an earlier file changes nothing.
    page.bridge.emit('compression:file-progress', { current: 1, fraction: 0.9 });
    await advance(0);
    expect(line()).toBe('This video: 50% · less than a minute left');
  });
});
