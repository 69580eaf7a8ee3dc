// Whole runs through the page, screen to screen, on the fake bridge.
import { fireEvent, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { CompressionResults, FolderStats } from '../bridge';
import { advance, renderPage } from '../test/page';

// What the file panel asks whenever it is shown: the kept settings, files handed to the window,
// and whether a graphics card encodes videos.
const STARTUP_CALLS = ['get_saved_settings', 'window.openedFiles', 'get_video_encoders'];

const RESULTS: CompressionResults = {
  compressed_folder: '/home/user/Downloads/Parvula',
  original_size: 2048,
  compressed_size: 1024,
  compressed_images: 1,
  compressed_videos: 1,
  copied_files: 0,
  copied_files_size: 0,
  failed_files: [],
  time_taken: 2,
};

describe('page flows', () => {
  it('a file run: splash, files by dialog and drop, start, progress, results, done', async () => {
    vi.useFakeTimers();
    const page = renderPage('/', undefined, (bridge) => {
      bridge.addFiles({ '/m/a.jpg': 1024, '/m/b.mp4': 1024 });
      bridge.handlers['dialog.open'] = () => ['/m/a.jpg'];
      bridge.handlers['setup_files_compression'] = () => null;
    });
    const run = page.bridge.hold<CompressionResults>('start_compression');

    fireEvent.click(screen.getByRole('button', { name: 'Get Started' }));
    await advance(0);
    fireEvent.click(screen.getByRole('button', { name: 'Choose Files' }));
    await advance(0);
    page.bridge.emit('window:drag-drop', { paths: ['/m/b.mp4'] });
    await advance(0);
    fireEvent.click(screen.getByRole('button', { name: 'Parvula All' }));
    await advance(0);
    expect(page.path()).toBe('/compressing');
    await advance(500);
    page.bridge.emit('compression:progress', { file_name: '/m/a.jpg', current: 1, total: 2 });
    page.bridge.emit('compression:progress', { file_name: '/m/b.mp4', current: 2, total: 2 });
    await advance(0);
    expect(screen.getByText('50% Complete')).toBeInTheDocument();
    run.resolve(RESULTS);
    await advance(0);
    expect(screen.getByText('Compression Complete!')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    await advance(0);

    expect(page.visits.map((v) => v.path)).toEqual(['/', '/dashboard', '/compressing', '/results', '/dashboard']);
    expect(page.bridge.calls.map((c) => c.name).filter((n) => !n.startsWith('path.') && !n.startsWith('fs.') && !STARTUP_CALLS.includes(n))).toEqual([
      'dialog.open',
      'collect_files',
      'collect_files',
      'setup_files_compression',
      'start_compression',
    ]);
    expect(page.eventNames()).toEqual([
      'FILES_SELECTED',
      'FILES_SELECTED',
      'START_COMPRESSION_CLICKED',
      'COMPRESSION_START',
      'COMPRESSION_DONE',
    ]);
    expect(screen.getByText('0/200')).toBeInTheDocument();
  });

  it('a folder run: folder, size, scan with progress, scan results, compression, results', async () => {
    vi.useFakeTimers();
    const stats: FolderStats = {
      image_count: 1,
      video_count: 1,
      total_image_size: 1024,
      total_video_size: 1024,
      compressed_image_count: 0,
      compressed_video_count: 0,
    };
    const page = renderPage('/dashboard', undefined, (bridge) => {
      bridge.handlers['dialog.open'] = () => '/photos';
      bridge.handlers['get_folder_size'] = () => 2048;
    });
    const scan = page.bridge.hold<FolderStats>('scan_folder');
    const run = page.bridge.hold<CompressionResults>('start_compression');

    fireEvent.click(screen.getByRole('tab', { name: 'Folders' }));
    fireEvent.click(screen.getByRole('button', { name: 'Select Folder' }));
    await advance(0);
    expect(screen.getByText('Scanning folder...')).toBeInTheDocument();
    await advance(500);
    page.bridge.emit('folder-scan:progress', '/photos/a.jpg');
    await advance(0);
    expect(screen.getByText('/photos/a.jpg')).toBeInTheDocument();
    scan.resolve(stats);
    await advance(0);
    fireEvent.click(screen.getByRole('button', { name: 'Start Compression' }));
    await advance(500);
    run.resolve(RESULTS);
    await advance(0);
    expect(screen.getByText('Compression Complete!')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Open Folder' }));
    await advance(0);

    expect(page.visits.map((v) => v.path)).toEqual(['/dashboard', '/scanning', '/scan-results', '/compressing', '/results']);
    expect(page.bridge.calls.map((c) => c.name).filter((n) => !n.startsWith('path.') && !n.startsWith('fs.') && !STARTUP_CALLS.includes(n))).toEqual([
      'dialog.open',
      'get_folder_size',
      'scan_folder',
      'start_compression',
      'opener.reveal',
    ]);
    expect(page.eventNames()).toEqual([
      'SELECT_FOLDER_START',
      'SELECT_FOLDER_DONE',
      'GET_FOLDER_SIZE_START',
      'GET_FOLDER_SIZE_DONE',
      'SCAN_START',
      'SCAN_DONE',
      'START_COMPRESSION_CLICKED',
      'COMPRESSION_START',
      'COMPRESSION_DONE',
    ]);
  });
});
