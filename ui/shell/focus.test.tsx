// Focus follows the screen: on every screen change the keyboard lands on the new screen (its
// heading, or the next step) and the live region says the screen's name, never the words of the
// screen or run before.
import { fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { CompressionResults, FolderStats } from '../bridge';
import { runResults } from '../bridge/fake';
import { advance, renderPage } from '../test/page';
import { DASHBOARD_NAME } from './DashboardScreen';

// A run that compressed one photo and one video.
const RESULTS = runResults([
  { input: '/m/a.jpg', outcome: 'compressed' },
  { input: '/m/b.mp4', outcome: 'compressed' },
]);

const STATS: FolderStats = {
  image_count: 1,
  video_count: 1,
  total_image_size: 1024,
  total_video_size: 1024,
  compressed_image_count: 0,
  compressed_video_count: 0,
};

const heading = (name: string | RegExp) => screen.getByRole('heading', { name });
const region = () => screen.getByTestId('live-region');

/** Where the keyboard is and what the live region says, as the user meets them. */
function where() {
  const at = document.activeElement;
  return {
    focus: at === document.body || !at ? 'body' : `${at.tagName.toLowerCase()}: ${at.textContent?.trim()}`,
    said: region().textContent?.replace(/\u00a0$/, ''),
  };
}

describe('focus follows the screen', () => {
  it('a file run: splash, dashboard, files chosen, compressing, results, back to the dashboard', async () => {
    vi.useFakeTimers();
    const page = renderPage('/', undefined, (bridge) => {
      bridge.addFiles({ '/m/a.jpg': 1024, '/m/b.mp4': 1024 });
      bridge.handlers['dialog.open'] = () => ['/m/a.jpg', '/m/b.mp4'];
      bridge.handlers['setup_files_compression'] = () => null;
    });
    const run = page.bridge.hold<CompressionResults>('start_compression');
    await advance(0);
    expect(heading('Parvula')).toHaveFocus();
    expect(where().said).toBe('Parvula');

    await advance(3000);
    expect(page.path()).toBe('/dashboard');
    expect(heading(DASHBOARD_NAME)).toHaveFocus();
    expect(where().said).toBe(DASHBOARD_NAME);

    // The drop area had the keyboard and goes away with the first files: the start button takes it.
    screen.getByRole('button', { name: 'Choose Files' }).focus();
    fireEvent.click(screen.getByRole('button', { name: 'Choose Files' }));
    await advance(0);
    expect(screen.getByRole('button', { name: 'Parvula All' })).toHaveFocus();

    fireEvent.click(screen.getByRole('button', { name: 'Parvula All' }));
    await advance(0);
    expect(page.path()).toBe('/compressing');
    expect(heading(/^Compressing/)).toHaveFocus();
    expect(where().said).toBe('Compressing');

    await advance(500);
    run.resolve(RESULTS);
    await advance(0);
    expect(heading('Compression Complete!')).toHaveFocus();
    expect(where().said).toMatch(/^Compression Complete! Space saved/);

    fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    await advance(0);
    expect(heading(DASHBOARD_NAME)).toHaveFocus();
    expect(where().said).toBe(DASHBOARD_NAME);
  });

  it('a folder run: scanning, scan results, back', async () => {
    vi.useFakeTimers();
    const page = renderPage('/dashboard', undefined, (bridge) => {
      bridge.handlers['dialog.open'] = () => '/photos';
      bridge.handlers['get_folder_size'] = () => 2048;
    });
    const scan = page.bridge.hold<FolderStats>('scan_folder');
    fireEvent.click(screen.getByRole('tab', { name: 'Folders' }));
    fireEvent.click(screen.getByRole('button', { name: 'Select Folder' }));
    await advance(0);
    expect(heading('Scanning folder...')).toHaveFocus();
    expect(where().said).toBe('Scanning folder');

    await advance(500);
    scan.resolve(STATS);
    await advance(0);
    expect(heading('Scan Results')).toHaveFocus();
    expect(where().said).toBe('Scan Results');

    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    await advance(0);
    expect(heading(DASHBOARD_NAME)).toHaveFocus();
    expect(where().said).toBe(DASHBOARD_NAME);
  });

  it('the screen change leaves the keyboard in a popup that comes up with it', async () => {
    vi.useFakeTimers();
    const page = renderPage('/compressing', { type: 'files', files: [] });
    const run = page.bridge.hold('start_compression');
    await advance(500);
    run.reject('No files to compress');
    await advance(0);
    expect(page.path()).toBe('/dashboard');
    const popup = screen.getByRole('dialog', { name: 'Compression could not start' });
    expect(popup).toContainElement(document.activeElement as HTMLElement);
    expect(where().said).toBe(DASHBOARD_NAME);
    fireEvent.click(within(popup).getByRole('button'));
    await advance(0);
    expect(where().focus).not.toBe('body');
  });

  it('the last file removed brings the drop area back with the keyboard on it', async () => {
    vi.useFakeTimers();
    const page = renderPage('/dashboard', undefined, (bridge) => bridge.addFiles(['/m/a.jpg']));
    await advance(0);
    page.bridge.emit('window:drag-drop', { paths: ['/m/a.jpg'] });
    await advance(0);
    const remove = screen.getByRole('button', { name: 'Remove a.jpg' });
    remove.focus();
    fireEvent.click(remove);
    await advance(0);
    expect(screen.getByRole('button', { name: 'Choose Files' })).toHaveFocus();
  });
});
