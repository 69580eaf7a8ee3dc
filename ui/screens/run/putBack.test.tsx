// A run that replaced its originals: the space it freed, the way back, and the files whose
// original had to stay.
import { fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { deferred, runResults, type FakeFile } from '../../bridge/fake';
import { renderPage, settle } from '../../test/page';

const LIBRARY: FakeFile[] = [
  { input: '/pics/IMG_0001.jpg', outcome: 'compressed', original_size: 4 * 1048576, result_size: 1048576, replaced: true },
  { input: '/pics/2024/IMG_0002.HEIC', outcome: 'compressed', original_size: 2 * 1048576, result_size: 1048576, replaced: true },
  {
    input: '/mnt/ro/clip.mov',
    outcome: 'compressed',
    original_size: 1048576,
    result_size: 524288,
    note: 'The Trash could not take the original, so it stays where it was and the result is beside it',
  },
  { input: '/pics/tiny.png', outcome: 'copied', original_size: 1000 },
];

const replaced = (extra = {}) =>
  runResults(LIBRARY, { replaced_originals: 2, space_freed: 4 * 1048576, can_put_back: true, ...extra });

const putBack = () => screen.queryByRole('button', { name: 'Put originals back' });

describe('results of a run that replaced its originals', () => {
  it('say how much space was freed, in the figures and aloud', async () => {
    renderPage('/results', { results: replaced() });
    await settle();
    expect(screen.getByTestId('space-freed')).toHaveTextContent('4.00 MB');
    expect(screen.getByTestId('space-freed').previousSibling).toHaveTextContent('Space Freed');
    expect(screen.getByTestId('live-region')).toHaveTextContent('2 originals moved to the Trash, space freed: 4.00 MB');
    expect(putBack()).toBeEnabled();
  });

  it.each([
    ['a run without replacing', runResults(LIBRARY.slice(3))],
    ['nothing left to put back', replaced({ can_put_back: false })],
  ])('%s offers no way back', (_, results) => {
    renderPage('/results', { results });
    expect(putBack()).not.toBeInTheDocument();
    if (!results.replaced_originals) expect(screen.queryByTestId('space-freed')).not.toBeInTheDocument();
  });

  it('"Put originals back" puts them back and says what could not be restored, and why', async () => {
    const page = renderPage('/results', { results: replaced() });
    const answer = deferred();
    page.bridge.handlers['put_originals_back'] = () => answer.promise;
    fireEvent.click(putBack()!);
    await settle();
    expect(putBack()).toBeDisabled();
    expect(page.bridge.callsTo('put_originals_back')).toEqual([{ name: 'put_originals_back', args: {} }]);

    answer.resolve({
      restored: 1,
      not_restored: [{ path: '/pics/2024/IMG_0002.HEIC', reason: 'It was removed from the Trash' }],
    });
    await settle();
    const line = '1 original was put back and its result removed; 1 original could not be put back.';
    expect(screen.getByTestId('put-back-line')).toHaveTextContent(line);
    const list = screen.getByRole('list', { name: 'Not put back' });
    expect(within(list).getByRole('listitem')).toHaveTextContent('IMG_0002.HEIC: It was removed from the Trash');
    expect(within(list).getByRole('listitem')).toHaveAttribute('title', '/pics/2024/IMG_0002.HEIC');
    expect(screen.getByTestId('live-region')).toHaveTextContent(line);
    // Done once: nothing is left to offer.
    expect(putBack()).not.toBeInTheDocument();
  });

  it('everything back is said in one line', async () => {
    const page = renderPage('/results', { results: replaced() });
    page.bridge.handlers['put_originals_back'] = () => ({ restored: 2, not_restored: [] });
    fireEvent.click(putBack()!);
    await settle();
    expect(screen.getByTestId('put-back-line')).toHaveTextContent('2 originals were put back and their results removed.');
    expect(screen.queryByRole('list', { name: 'Not put back' })).not.toBeInTheDocument();
  });

  it('a failure is said, and the way back stays offered', async () => {
    const page = renderPage('/results', { results: replaced() });
    page.bridge.handlers['put_originals_back'] = () => {
      throw 'Trash is not readable';
    };
    fireEvent.click(putBack()!);
    await settle();
    expect(screen.getByTestId('put-back-failure')).toHaveTextContent('The originals could not be put back: Trash is not readable');
    expect(screen.getByTestId('live-region')).toHaveTextContent('The originals could not be put back');
    expect(putBack()).toBeEnabled();
  });

  it('"nothing to put back" from the back end ends the offer', async () => {
    const page = renderPage('/results', { results: replaced() });
    page.bridge.handlers['put_originals_back'] = () => {
      throw 'There is nothing to put back';
    };
    fireEvent.click(putBack()!);
    await settle();
    expect(putBack()).not.toBeInTheDocument();
    expect(screen.getByTestId('put-back-failure')).toHaveTextContent('The originals could not be put back: There is nothing to put back');
  });

  it('each file says when its original went to the Trash, and why one had to stay', () => {
    renderPage('/results', { results: replaced() });
    fireEvent.click(screen.getByRole('button', { name: 'Show each file' }));
    const items = within(screen.getByTestId('file-list')).getAllByRole('listitem');
    expect(items[0]).toHaveTextContent('IMG_0001.jpg → IMG_0001.jpg');
    expect(items[0]).toHaveTextContent('the original is in the Trash');
    expect(within(items[2]).getByTestId('file-note')).toHaveTextContent(
      'The Trash could not take the original, so it stays where it was and the result is beside it',
    );
    expect(items[2]).not.toHaveTextContent('the original is in the Trash');
    expect(within(items[3]).queryByTestId('file-note')).not.toBeInTheDocument();
  });

  it('stays offered on the dashboard after "Done", until taken', async () => {
    const results = replaced();
    const page = renderPage('/results', { results });
    page.bridge.handlers['put_originals_back'] = () => ({ restored: 2, not_restored: [] });
    fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    await settle();
    expect(page.path()).toBe('/dashboard');
    expect(screen.getByTestId('put-back')).toHaveTextContent('The last run moved 2 originals to the Trash.');
    fireEvent.click(putBack()!);
    await settle();
    expect(screen.getByTestId('put-back-line')).toHaveTextContent('2 originals were put back and their results removed.');
    // Taken: the same results shown again offer nothing more.
    page.unmount();
    renderPage('/results', { results });
    expect(putBack()).not.toBeInTheDocument();
  });

  it('another run ends the offer', async () => {
    const page = renderPage('/results', { results: replaced() });
    page.bridge.hold('start_compression');
    fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    await settle();
    expect(putBack()).toBeInTheDocument();
    page.unmount();
    const run = renderPage('/compressing', { type: 'files' }, (b) => b.hold('start_compression'));
    await settle();
    run.unmount();
    renderPage('/dashboard');
    await settle();
    expect(screen.queryByTestId('put-back')).not.toBeInTheDocument();
  });
});
