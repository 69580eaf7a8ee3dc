// Folders that reach the window other than by the folder dialog: dropped in Folders mode, given
// on the command line, or handed to the running window.
import { fireEvent, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { FakeBridge } from '../../bridge/fake';
import { renderPage, settle } from '../../test/page';
import { DROP_A_FOLDER } from './FolderSelectionPanel';

function library(b: FakeBridge) {
  b.folders.add('/photos');
  b.addFiles(['/photos/a.jpg', '/photos/b.mp4', '/m/x.jpg']);
  b.handlers['get_folder_size'] = () => 2048;
  b.hold('scan_folder');
}

async function inFolders(prepare?: (b: FakeBridge) => void) {
  const page = renderPage('/dashboard', undefined, (b) => {
    library(b);
    prepare?.(b);
  });
  await settle();
  fireEvent.click(screen.getByRole('tab', { name: 'Folders' }));
  await settle();
  return page;
}

const scanning = (page: ReturnType<typeof renderPage>, folderPath: string) =>
  expect(page.visits.at(-1)).toEqual({ path: '/scanning', state: { folderPath }, how: 'PUSH' });

describe('a folder dropped in Folders mode', () => {
  it.each([
    ['alone', ['/photos']],
    ['with files: the first folder', ['/m/x.jpg', '/photos']],
  ])('%s is measured and scanned', async (_, paths) => {
    const page = await inFolders();
    page.bridge.emit('window:drag-drop', { paths });
    await settle();
    expect(page.bridge.callsTo('get_folder_size').map((c) => c.args)).toEqual([{ folderPath: '/photos' }]);
    scanning(page, '/photos');
  });

  it('a drop without a folder says what to drop, and scans nothing', async () => {
    const page = await inFolders();
    page.bridge.emit('window:drag-drop', { paths: ['/m/x.jpg'] });
    await settle();
    expect(screen.getByTestId('drop-note')).toHaveTextContent(DROP_A_FOLDER);
    expect(screen.getByTestId('live-region')).toHaveTextContent(DROP_A_FOLDER);
    expect(page.bridge.callsTo('get_folder_size')).toEqual([]);
    expect(page.path()).toBe('/dashboard');
  });

  it('a dropped folder over the limit is refused as a picked one is', async () => {
    const page = await inFolders((b) => {
      b.handlers['get_folder_size'] = () => 53687091201;
    });
    page.bridge.emit('window:drag-drop', { paths: ['/photos'] });
    await settle();
    expect(screen.getByRole('dialog')).toHaveTextContent('Folder too large');
    expect(screen.getByPlaceholderText('Select a folder...')).toHaveValue('/photos');
    expect(page.path()).toBe('/dashboard');
  });
});

describe('a folder handed to the application', () => {
  it('on the command line opens the folder flow on it', async () => {
    const page = renderPage('/dashboard', undefined, (b) => {
      library(b);
      b.openedFiles = ['/photos'];
    });
    await settle();
    await settle();
    expect(page.bridge.openedFiles).toEqual([]);
    expect(page.bridge.callsTo('collect_files')).toEqual([]);
    scanning(page, '/photos');
  });

  it.each(['files', 'folders'])('handed to the running window in %s mode, it is scanned', async (mode) => {
    const page = mode === 'files' ? renderPage('/dashboard', undefined, library) : await inFolders();
    await settle();
    page.bridge.openedFiles = ['/photos'];
    page.bridge.emit('window:open-files', { paths: ['/photos'] });
    await settle();
    await settle();
    expect(page.bridge.callsTo('get_folder_size').map((c) => c.args)).toEqual([{ folderPath: '/photos' }]);
    scanning(page, '/photos');
  });

  it('with files listed, its photos and videos join the list instead', async () => {
    const page = renderPage('/dashboard', undefined, library);
    await settle();
    page.bridge.emit('window:drag-drop', { paths: ['/m/x.jpg'] });
    await settle();
    page.bridge.emit('window:open-files', { paths: ['/photos'] });
    await settle();
    expect(page.bridge.callsTo('get_folder_size')).toEqual([]);
    expect(screen.getByText('3/200')).toBeInTheDocument();
    expect(page.path()).toBe('/dashboard');
  });
});
