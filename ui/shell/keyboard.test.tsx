// The page by keyboard alone: Tab reaches every control in reading order, Enter and Space press
// them, Escape closes popups, and the mode switch asks before a file list is thrown away.
import { screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { renderPage, settle } from '../test/page';

/** Presses Tab until focus comes back round, and gives what it stopped at. */
async function tabRound(user: ReturnType<typeof userEvent.setup>, max = 40): Promise<Element[]> {
  const seen: Element[] = [];
  for (let i = 0; i < max; i++) {
    await user.tab();
    const at = document.activeElement!;
    if (at === document.body) continue;
    if (seen[0] === at) break;
    seen.push(at);
  }
  return seen;
}

describe('keyboard on the file screen', () => {
  it('Tab goes through every control in reading order, with the drop area as one button', async () => {
    const user = userEvent.setup();
    renderPage('/dashboard');
    await settle();
    expect(await tabRound(user)).toEqual([
      screen.getByRole('tab', { name: 'Files' }),
      screen.getByRole('tab', { name: 'Folders' }),
      screen.getByRole('button', { name: 'Supported formats' }),
      screen.getByRole('button', { name: 'Choose Files' }),
      screen.getByRole('link', { name: 'Facing issues? Report Here' }),
    ]);
  });

  it('with files listed, Tab reaches the list, every setting and the start button', async () => {
    const user = userEvent.setup();
    const page = renderPage('/dashboard', undefined, (b) => b.addFiles(['/m/a.jpg', '/m/b.mp4']));
    await settle();
    page.bridge.emit('window:drag-drop', { paths: ['/m/a.jpg', '/m/b.mp4'] });
    await settle();
    expect(await tabRound(user)).toEqual([
      screen.getByRole('tab', { name: 'Files' }),
      screen.getByRole('tab', { name: 'Folders' }),
      screen.getByRole('button', { name: 'Supported formats' }),
      screen.getByRole('button', { name: 'Add files' }),
      screen.getByRole('button', { name: 'Remove a.jpg' }),
      screen.getByRole('button', { name: 'Remove b.mp4' }),
      screen.getByRole('combobox', { name: 'Quality' }),
      screen.getByRole('combobox', { name: 'Size (width and height)' }),
      screen.getByRole('button', { name: 'About speed' }),
      screen.getByRole('combobox', { name: 'Speed' }),
      screen.getByRole('combobox', { name: 'Video format' }),
      screen.getByRole('checkbox', { name: 'Keep location' }),
      screen.getByRole('checkbox', { name: 'Replace originals' }),
      screen.getByRole('button', { name: /^Output Folder / }),
      screen.getByRole('button', { name: 'Parvula All' }),
      screen.getByRole('link', { name: 'Facing issues? Report Here' }),
    ]);
  });

  it.each(['{Enter}', ' '])('%s on the focused drop area opens the file dialog', async (key) => {
    const user = userEvent.setup();
    const page = renderPage('/dashboard');
    await settle();
    screen.getByRole('button', { name: 'Choose Files' }).focus();
    await user.keyboard(key);
    await settle();
    expect(page.bridge.callsTo('dialog.open')).toEqual([{ name: 'dialog.open', args: { multiple: true } }]);
  });

  it('a file run is set up and started with the keyboard alone', async () => {
    const user = userEvent.setup();
    const page = renderPage('/dashboard', undefined, (b) => {
      b.addFiles(['/m/a.jpg', '/m/b.mp4']);
      b.handlers['dialog.open'] = () => ['/m/a.jpg', '/m/b.mp4'];
      b.handlers['setup_files_compression'] = () => null;
      b.hold('start_compression');
    });
    await settle();
    await user.tab();
    await user.tab();
    await user.tab();
    await user.tab();
    expect(screen.getByRole('button', { name: 'Choose Files' })).toHaveFocus();
    await user.keyboard('{Enter}');
    await settle();
    const keep = screen.getByRole('checkbox', { name: 'Keep location' });
    while (document.activeElement !== keep) await user.tab();
    await user.keyboard(' ');
    expect(keep).toBeChecked();
    const start = screen.getByRole('button', { name: 'Parvula All' });
    while (document.activeElement !== start) await user.tab();
    await user.keyboard(' ');
    await settle();
    expect(page.bridge.callsTo('setup_files_compression')[0].args.filePaths).toEqual(['/m/a.jpg', '/m/b.mp4']);
    expect(page.bridge.callsTo('setup_files_compression')[0].args.settings).toMatchObject({ keep_location: true });
    expect(page.path()).toBe('/compressing');
  });

  it('the output-folder button is named by its label and all it shows, the whole path among it', async () => {
    const page = renderPage('/dashboard', undefined, (b) => b.addFiles(['/m/a.jpg']));
    await settle();
    page.bridge.emit('window:drag-drop', { paths: ['/m/a.jpg'] });
    await settle();
    const button = screen.getByTestId('output-folder');
    expect(button).toHaveAccessibleName('Output Folder /home/user/Downloads/Parvula Click to change location');
    expect(within(button).getByTitle('/home/user/Downloads/Parvula')).toBeInTheDocument();
  });

  it('Escape closes the supported-formats popup and focus returns to its button', async () => {
    const user = userEvent.setup();
    renderPage('/dashboard');
    await settle();
    const info = screen.getByRole('button', { name: 'Supported formats' });
    info.focus();
    await user.keyboard('{Enter}');
    const popup = screen.getByRole('dialog', { name: 'Supported Formats' });
    expect(within(popup).getByRole('button', { name: 'Close' })).toHaveFocus();
    await user.tab();
    expect(within(popup).getByRole('button', { name: 'Close' })).toHaveFocus();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(info).toHaveFocus();
  });
});

describe('switching to Folders with files listed', () => {
  it.each([
    ['Escape keeps them', '{Escape}', true],
    ['Enter presses the default, "Keep files"', '{Enter}', true],
    ['"Discard files" discards them', 'discard', false],
  ])('%s', async (_what, answer, kept) => {
    const user = userEvent.setup();
    const page = renderPage('/dashboard', undefined, (b) => b.addFiles(['/m/a.jpg', '/m/b.jpg']));
    await settle();
    page.bridge.emit('window:drag-drop', { paths: ['/m/a.jpg', '/m/b.jpg'] });
    await settle();
    const folders = screen.getByRole('tab', { name: 'Folders' });
    await user.click(folders);

    const ask = screen.getByRole('dialog', { name: 'Discard the file list?' });
    expect(ask).toHaveAccessibleDescription('Switching to Folders removes the 2 files you listed. The files themselves are not touched.');
    expect(within(ask).getByRole('button', { name: 'Keep files' })).toHaveFocus();
    if (answer === 'discard') await user.click(within(ask).getByRole('button', { name: 'Discard files' }));
    else await user.keyboard(answer);
    await settle();

    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(screen.getByRole('tab', { name: 'Files' })).toHaveAttribute('aria-selected', String(kept));
    expect(screen.queryByText('2/200') !== null).toBe(kept);
    if (kept) expect(folders).toHaveFocus();
  });

  it('arrows move between the tabs, asking first here too', async () => {
    const user = userEvent.setup();
    const page = renderPage('/dashboard', undefined, (b) => b.addFiles(['/m/a.jpg']));
    await settle();
    screen.getByRole('tab', { name: 'Files' }).focus();
    await user.keyboard('{ArrowRight}');
    expect(screen.getByText('Select folder with images and videos')).toBeInTheDocument();
    await user.keyboard('{ArrowLeft}');
    expect(screen.getByRole('tab', { name: 'Files' })).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByRole('tab', { name: 'Files' })).toHaveFocus();

    page.bridge.emit('window:drag-drop', { paths: ['/m/a.jpg'] });
    await settle();
    screen.getByRole('tab', { name: 'Files' }).focus();
    await user.keyboard('{End}');
    expect(screen.getByRole('dialog', { name: 'Discard the file list?' })).toBeInTheDocument();
    await user.keyboard('{Escape}');
    expect(screen.getByText('1/200')).toBeInTheDocument();
  });

  it('an empty list switches at once', async () => {
    const user = userEvent.setup();
    renderPage('/dashboard');
    await settle();
    await user.click(screen.getByRole('tab', { name: 'Folders' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(screen.getByText('Select folder with images and videos')).toBeInTheDocument();
  });
});

describe('keyboard on the scan results', () => {
  it('Tab goes through the choices before the start button', async () => {
    const user = userEvent.setup();
    const stats = { image_count: 1, video_count: 1, total_image_size: 10, total_video_size: 10, compressed_image_count: 0, compressed_video_count: 0 };
    renderPage('/scan-results', { stats });
    await settle();
    // From the screen's heading, which has the keyboard when it comes on show.
    expect(await tabRound(user)).toEqual([
      screen.getByRole('combobox', { name: 'Quality' }),
      screen.getByRole('combobox', { name: 'Size (width and height)' }),
      screen.getByRole('button', { name: 'About speed' }),
      screen.getByRole('combobox', { name: 'Speed' }),
      screen.getByRole('combobox', { name: 'Video format' }),
      screen.getByRole('checkbox', { name: 'Keep location' }),
      screen.getByRole('checkbox', { name: 'Replace originals' }),
      screen.getByRole('button', { name: 'Start Compression' }),
      screen.getByRole('link', { name: 'Facing issues? Report Here' }),
      screen.getByRole('button', { name: 'Back' }),
    ]);
  });
});
