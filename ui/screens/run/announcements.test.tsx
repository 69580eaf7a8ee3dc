// What screen readers hear during and after a run, through the page's one live region.
import { screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { CompressionResults } from '../../bridge';
import { advance, renderPage } from '../../test/page';
import { progressAnnouncement, resultsAnnouncement } from './announcements';

const RESULTS: CompressionResults = {
  compressed_folder: '/out',
  original_size: 3 * 1048576,
  compressed_size: 1048576,
  compressed_images: 4,
  compressed_videos: 1,
  copied_files: 2,
  copied_files_size: 1536,
  failed_files: ['/m/bad.mp4'],
  time_taken: 61,
};

describe('announcements', () => {
  it.each([
    ['2/8', '/in/holiday/beach.mov', 'Compressing file 2 of 8: beach.mov'],
    ['1/1', 'C:\\in\\a.jpg', 'Compressing file 1 of 1: a.jpg'],
    ['', '', ''],
  ])('progress %s of %s: "%s"', (count, path, said) => {
    expect(progressAnnouncement(count, path)).toBe(said);
  });

  it('results name the title, the saving, the counts, the failures and the time', () => {
    expect(resultsAnnouncement('Compression Complete!', RESULTS)).toBe(
      'Compression Complete! Space saved: 2.00 MB. 4 images and 1 video compressed, 2 files copied. ' +
        '1 file could not be compressed. Time taken: 1m 1s.',
    );
  });

  it('the compressing screen speaks the file at most every 5 s, then the results screen speaks the results', async () => {
    vi.useFakeTimers();
    const page = renderPage('/compressing', { type: 'files' });
    const run = page.bridge.hold<CompressionResults>('start_compression');
    const region = screen.getByTestId('live-region');
    expect(screen.getByRole('progressbar', { name: 'Compression progress' })).toHaveAttribute('aria-valuetext', '0%');
    await advance(500);
    page.bridge.emit('compression:progress', { file_name: '/m/a.jpg', current: 1, total: 3 });
    await advance(0);
    expect(region).toHaveTextContent('Compressing file 1 of 3: a.jpg');
    page.bridge.emit('compression:progress', { file_name: '/m/b.jpg', current: 2, total: 3 });
    page.bridge.emit('compression:progress', { file_name: '/m/c.jpg', current: 3, total: 3 });
    await advance(4000);
    expect(region).toHaveTextContent('Compressing file 1 of 3: a.jpg');
    await advance(1000);
    expect(region).toHaveTextContent('Compressing file 3 of 3: c.jpg');
    expect(screen.getByRole('progressbar')).toHaveAttribute('aria-valuetext', '67%');

    run.resolve(RESULTS);
    await advance(0);
    expect(page.path()).toBe('/results');
    expect(region).toHaveTextContent(/^Compression Complete! Space saved: 2\.00 MB/);
  });
});
