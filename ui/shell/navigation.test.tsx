import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import indexHtml from '../index.html?raw';
import { advance, renderPage } from '../test/page';

describe('screen table and navigation', () => {
  it('redirects an unknown path to the splash, replacing it, then moves on to the dashboard after 3 s', async () => {
    vi.useFakeTimers();
    const page = renderPage('/no/such/screen');
    expect(page.visits.map((v) => [v.path, v.how])).toEqual([
      ['/no/such/screen', 'POP'],
      ['/', 'REPLACE'],
    ]);
    expect(screen.getByRole('heading', { name: 'Parvula' })).toBeInTheDocument();
    expect(screen.getByText('Compress images and videos with ease')).toBeInTheDocument();

    await advance(2999);
    expect(page.path()).toBe('/');
    await advance(1);
    expect(page.path()).toBe('/dashboard');
    expect(page.visits.at(-1)!.how).toBe('PUSH');
    expect(screen.getByRole('tab', { name: 'Files' })).toHaveAttribute('aria-selected', 'true');
  });

  it('"Get Started" navigates once; the timer does not navigate again', async () => {
    vi.useFakeTimers();
    const page = renderPage('/');
    await advance(1000);
    fireEvent.click(screen.getByRole('button', { name: 'Get Started' }));
    expect(page.path()).toBe('/dashboard');
    await advance(5000);
    expect(page.visits.filter((v) => v.path === '/dashboard')).toHaveLength(1);
  });

  it("adopts the splash drawn by the page's HTML: one splash, its button and the timer work, then it goes", async () => {
    vi.useFakeTimers();
    const drawn = new DOMParser().parseFromString(indexHtml, 'text/html').getElementById('static-splash')!;
    document.body.append(document.importNode(drawn, true));
    const page = renderPage('/');
    expect(screen.getAllByRole('heading', { name: 'Parvula' })).toHaveLength(1);
    expect(document.getElementById('static-splash')).toContainElement(screen.getByRole('heading', { name: 'Parvula' }));
    await advance(1000);
    fireEvent.click(screen.getByRole('button', { name: 'Get Started' }));
    expect(page.path()).toBe('/dashboard');
    expect(document.getElementById('static-splash')).toBeNull();
    await advance(5000);
    expect(page.visits.filter((v) => v.path === '/dashboard')).toHaveLength(1);
  });

  it.each([
    ['/scanning', 'a folder'],
    ['/scan-results', 'the scan statistics'],
  ])('%s entered without %s goes straight to the dashboard', (path) => {
    const page = renderPage(path);
    expect(page.path()).toBe('/dashboard');
    expect(page.visits.at(-1)!.how).toBe('PUSH');
    expect(page.bridge.calls.filter((c) => c.name === 'scan_folder')).toHaveLength(0);
  });

  it('draws every screen but the splash inside the layout with the feedback link', () => {
    const page = renderPage('/dashboard');
    const link = screen.getByRole('link', { name: 'Facing issues? Report Here' });
    expect(screen.getByText('Report Here')).toHaveClass('underline');
    fireEvent.click(link);
    expect(page.bridge.callsTo('opener.openUrl')).toEqual([
      { name: 'opener.openUrl', args: { url: 'https://parvula.app/feedback' } },
    ]);
  });

  it('draws the splash without the layout', () => {
    renderPage('/');
    expect(screen.queryByText('Report Here')).not.toBeInTheDocument();
    const logo = screen.getByAltText('Parvula Logo');
    expect(logo).toHaveAttribute('src', '/logo.png');
    expect(logo).toHaveAttribute('draggable', 'false');
  });
});

describe('dashboard', () => {
  it('switching Files -> Folders -> Files starts the file panel afresh', async () => {
    const page = renderPage('/dashboard');
    page.bridge.addFiles(['/m/a.jpg']);
    page.bridge.handlers['dialog.open'] = () => ['/m/a.jpg'];
    fireEvent.click(screen.getByRole('button', { name: 'Choose Files' }));
    expect(await screen.findByText('a.jpg')).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText('Quality'), { target: { value: 'best' } });

    fireEvent.click(screen.getByRole('tab', { name: 'Folders' }));
    fireEvent.click(within(screen.getByRole('dialog', { name: 'Discard the file list?' })).getByRole('button', { name: 'Discard files' }));
    expect(screen.getByText('Select folder with images and videos')).toBeInTheDocument();
    expect(screen.getByRole('tab', { name: 'Folders' })).toHaveAttribute('aria-selected', 'true');

    fireEvent.click(screen.getByRole('tab', { name: 'Files' }));
    expect(screen.getByText('0/200')).toBeInTheDocument();
    expect(screen.getByText('Add Photos & Videos')).toBeInTheDocument();
    expect(screen.queryByText('a.jpg')).not.toBeInTheDocument();
    expect(screen.queryByText('Settings')).not.toBeInTheDocument();
  });
});

describe('the web view stays an application window', async () => {
  const { installShortcutGuard } = await import('./webViewShortcuts');

  function setup() {
    const undo = installShortcutGuard();
    render(
      <div>
        <select aria-label="list">
          <option>a</option>
          <option>b</option>
        </select>
        <input aria-label="text" />
        <textarea aria-label="area" />
        <button type="button">b</button>
      </div>,
    );
    return undo;
  }

  const target = (where: string) => (where === 'body' ? document.body : screen.getByLabelText(where));

  // fireEvent returns false when the default action was cancelled.
  it.each([
    ['reload', { key: 'F5' }, 'body'],
    ['reload', { key: 'r', ctrlKey: true }, 'body'],
    ['reload, in a field too', { key: 'R', ctrlKey: true, shiftKey: true }, 'text'],
    ['back', { key: 'ArrowLeft', altKey: true }, 'body'],
    ['forward', { key: 'ArrowRight', altKey: true }, 'list'],
    ['back by Backspace', { key: 'Backspace' }, 'body'],
    ['back by Backspace on a list', { key: 'Backspace' }, 'list'],
    ['zoom in', { key: '+', ctrlKey: true }, 'body'],
    ['zoom in', { key: '=', ctrlKey: true }, 'body'],
    ['zoom out', { key: '-', ctrlKey: true }, 'text'],
    ['zoom reset', { key: '0', ctrlKey: true }, 'body'],
    ['find', { key: 'f', ctrlKey: true }, 'body'],
    ['find again', { key: 'F3' }, 'body'],
    ['print', { key: 'p', ctrlKey: true }, 'body'],
    ['caret browsing', { key: 'F7' }, 'body'],
    ['select the page', { key: 'a', ctrlKey: true }, 'body'],
    ['save the page', { key: 's', ctrlKey: true }, 'body'],
  ])('blocks %s (%o on %s)', (_what, init, where) => {
    const undo = setup();
    try {
      expect(fireEvent.keyDown(target(where), init)).toBe(false);
    } finally {
      undo();
    }
  });

  it.each([
    ['Tab', { key: 'Tab' }, 'body'],
    ['Shift+Tab', { key: 'Tab', shiftKey: true }, 'list'],
    ['Enter on a button', { key: 'Enter' }, 'b'],
    ['Space on a button', { key: ' ' }, 'b'],
    ['arrows on a list', { key: 'ArrowDown' }, 'list'],
    ['Escape', { key: 'Escape' }, 'body'],
    ['typing', { key: 'a' }, 'text'],
    ['Backspace in a field', { key: 'Backspace' }, 'area'],
    ['select all in a field', { key: 'a', ctrlKey: true }, 'text'],
    ['copy', { key: 'c', ctrlKey: true }, 'text'],
    ['page scrolling', { key: 'PageDown' }, 'body'],
  ])('lets %s through', (_what, init, where) => {
    const undo = setup();
    try {
      const el = where === 'b' ? screen.getByRole('button') : target(where);
      expect(fireEvent.keyDown(el, init)).toBe(true);
    } finally {
      undo();
    }
  });

  it('cancels zooming by wheel, the context menu and in-page drops', () => {
    const undo = setup();
    try {
      expect(fireEvent.wheel(document.body, { ctrlKey: true, deltaY: -100 })).toBe(false);
      expect(fireEvent.wheel(document.body, { deltaY: -100 })).toBe(true);
      expect(fireEvent.contextMenu(screen.getByLabelText('text'))).toBe(false);
      expect(fireEvent.contextMenu(document.body)).toBe(false);

      const onDrop = vi.fn();
      document.body.addEventListener('drop', onDrop);
      for (const fire of [fireEvent.dragEnter, fireEvent.dragOver, fireEvent.drop]) {
        expect(fire(document.body)).toBe(false);
      }
      expect(onDrop).not.toHaveBeenCalled();
      document.body.removeEventListener('drop', onDrop);
    } finally {
      undo();
    }
  });
});
