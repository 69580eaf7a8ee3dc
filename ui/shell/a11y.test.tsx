// Every screen, and a screen with a popup open, checked with axe-core: no serious or critical
// violation. jsdom lays nothing out and paints nothing, so axe cannot measure colour contrast
// here: that one rule is off in these tests (the colours are checked in the real window).
import { fireEvent, screen } from '@testing-library/react';
import axe from 'axe-core';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CompressionResults, FolderStats } from '../bridge';
import type { FakeBridge } from '../bridge/fake';
import { renderPage, settle } from '../test/page';

const STATS: FolderStats = {
  image_count: 3,
  video_count: 1,
  total_image_size: 3000,
  total_video_size: 9000,
  compressed_image_count: 1,
  compressed_video_count: 0,
};

const RESULTS: CompressionResults = {
  compressed_folder: '/home/user/Downloads/Parvula',
  original_size: 4096,
  compressed_size: 1024,
  compressed_images: 2,
  compressed_videos: 1,
  copied_files: 1,
  copied_files_size: 512,
  failed_files: ['/m/bad.mp4'],
  failed_reasons: ['Invalid data found when processing input'],
  time_taken: 61,
};

async function withFiles(bridge: FakeBridge) {
  bridge.emit('window:drag-drop', { paths: ['/m/a.jpg', '/m/b.mp4', '/m/c.gif'] });
  await settle();
}

const SCREENS: Array<[string, string, unknown, (bridge: FakeBridge) => Promise<void> | void]> = [
  ['splash', '/', undefined, () => {}],
  ['dashboard, files mode, empty', '/dashboard', undefined, () => {}],
  ['dashboard, files mode, with files and a skipped message', '/dashboard', undefined, withFiles],
  ['dashboard, folders mode', '/dashboard', undefined, () => void fireEvent.click(screen.getByRole('tab', { name: 'Folders' }))],
  ['scanning', '/scanning', { folderPath: '/photos' }, (b) => b.emit('folder-scan:progress', '/photos/a.jpg')],
  ['scan results', '/scan-results', { stats: STATS }, () => {}],
  ['scan results, nothing to compress', '/scan-results', { stats: { ...STATS, image_count: 0, video_count: 0 } }, () => {}],
  [
    'compressing',
    '/compressing',
    { type: 'files' },
    async (b) => {
      await new Promise((r) => setTimeout(r, 600));
      b.emit('compression:progress', { file_name: '/m/a.jpg', current: 1, total: 2 });
    },
  ],
  ['results', '/results', { results: RESULTS }, () => {}],
  [
    'results, originals replaced and some not put back',
    '/results',
    { results: { ...RESULTS, replaced_originals: 2, space_freed: 3072, can_put_back: true } },
    async (b) => {
      b.handlers['put_originals_back'] = () => ({ restored: 1, not_restored: [{ path: '/m/a.jpg', reason: 'It was removed from the Trash' }] });
      fireEvent.click(screen.getByRole('button', { name: 'Put originals back' }));
      await settle();
    },
  ],
  [
    'dashboard, folders mode, after a drop without a folder',
    '/dashboard',
    undefined,
    async (b) => {
      fireEvent.click(screen.getByRole('tab', { name: 'Folders' }));
      await settle();
      b.emit('window:drag-drop', { paths: ['/m/a.jpg'] });
      await settle();
    },
  ],
  [
    'popup: supported formats',
    '/dashboard',
    undefined,
    () => void fireEvent.click(screen.getByRole('button', { name: 'Supported formats' })),
  ],
  [
    'popup: discard the file list',
    '/dashboard',
    undefined,
    async (b) => {
      await withFiles(b);
      fireEvent.click(screen.getByRole('tab', { name: 'Folders' }));
    },
  ],
  [
    'popup: stop compression',
    '/compressing',
    { type: 'files' },
    () => void fireEvent.click(screen.getByRole('button', { name: 'Stop Compression' })),
  ],
];

describe('accessibility (axe-core)', () => {
  // axe probes for icon fonts with a canvas, which jsdom does not draw.
  beforeEach(() => {
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  });

  it.each(SCREENS)('%s has no serious or critical violation', async (name, path, state, show) => {
    const page = renderPage(path, state, (b) => {
      b.addFiles({ '/m/a.jpg': 2048, '/m/b.mp4': 4096, '/m/c.gif': 10 });
      b.hold('start_compression');
      b.hold('scan_folder');
    });
    await settle();
    await show(page.bridge);
    await settle();
    expect(page.path()).toBe(path);
    if (name.startsWith('popup')) expect(screen.getByRole('dialog')).toBeInTheDocument();
    if (name.includes('skipped')) expect(screen.getByTestId('skipped-note')).toBeInTheDocument();

    const result = await axe.run(document.body, { rules: { 'color-contrast': { enabled: false } } });
    const bad = result.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
    expect(bad).toEqual([]);
    expect(result.passes.length).toBeGreaterThan(0);
  });
});
