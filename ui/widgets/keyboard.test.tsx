// Popups hold the keyboard: focus moves in, Tab wraps inside, Escape closes the top one (a
// confirmation is declined), and focus goes back where it was.
import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { Announce, AnnouncerProvider, ClosablePopup, PopupDialog, ProgressBar } from '.';

function Opener({ negative = true, loading = false, log }: { negative?: boolean; loading?: boolean; log: string[] }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Open
      </button>
      <PopupDialog
        open={open}
        title="Stop?"
        message="Really?"
        positiveLabel="Stop"
        negativeLabel="Go on"
        loading={loading}
        onPositive={() => log.push('positive')}
        onNegative={negative ? () => log.push('negative') : undefined}
        onClose={() => {
          log.push('close');
          setOpen(false);
        }}
      />
    </>
  );
}

describe('popup keyboard', () => {
  it.each([
    ['a confirmation is declined', true, false, ['negative', 'close'], false],
    ['a message is closed without its action', false, false, ['close'], false],
    ['a busy popup stays', true, true, [], true],
  ])('Escape: %s', async (_what, negative, loading, logged, stays) => {
    const user = userEvent.setup();
    const log: string[] = [];
    render(<Opener negative={negative} loading={loading} log={log} />);
    await user.click(screen.getByRole('button', { name: 'Open' }));
    await user.keyboard('{Escape}');
    expect(log).toEqual(logged);
    expect(screen.queryByRole('dialog') !== null).toBe(stays);
  });

  it('focuses the declining button first (the default for Enter), wraps Tab inside, and gives focus back', async () => {
    const user = userEvent.setup();
    const log: string[] = [];
    render(<Opener log={log} />);
    const opener = screen.getByRole('button', { name: 'Open' });
    await user.click(opener);
    const dialog = screen.getByRole('dialog', { name: 'Stop?' });
    expect(dialog).toHaveAttribute('aria-modal', 'true');
    expect(dialog).toHaveAccessibleDescription('Really?');
    expect(screen.getByRole('button', { name: 'Go on' })).toHaveFocus();

    await user.tab();
    expect(screen.getByRole('button', { name: 'Stop' })).toHaveFocus();
    await user.tab();
    expect(screen.getByRole('button', { name: 'Go on' })).toHaveFocus();
    await user.tab({ shift: true });
    expect(screen.getByRole('button', { name: 'Stop' })).toHaveFocus();

    await user.keyboard('{Shift>}{Tab}{/Shift}{Enter}');
    expect(log).toEqual(['negative', 'close']);
    expect(opener).toHaveFocus();
  });

  it('Escape closes only the top popup; each gives focus back to what opened it', async () => {
    const user = userEvent.setup();
    function Stack() {
      const [outer, setOuter] = useState(false);
      const [inner, setInner] = useState(false);
      return (
        <>
          <button type="button" onClick={() => setOuter(true)}>
            Formats
          </button>
          {outer && (
            <ClosablePopup title="Outer" onClose={() => setOuter(false)}>
              <button type="button" onClick={() => setInner(true)}>
                More
              </button>
            </ClosablePopup>
          )}
          <PopupDialog open={inner} message="Inner" onClose={() => setInner(false)} />
        </>
      );
    }
    render(<Stack />);
    await user.click(screen.getByRole('button', { name: 'Formats' }));
    expect(screen.getByRole('button', { name: 'Close' })).toHaveFocus();
    await user.tab();
    await user.keyboard('{Enter}');
    expect(screen.getByRole('button', { name: 'OK' })).toHaveFocus();

    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog', { name: 'Inner' })).not.toBeInTheDocument();
    expect(screen.getByRole('dialog', { name: 'Outer' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'More' })).toHaveFocus();

    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Formats' })).toHaveFocus();
  });

  it('brings focus back inside when it lands behind the popup', () => {
    render(
      <>
        <button type="button">Behind</button>
        <PopupDialog open message="m" />
      </>,
    );
    act(() => screen.getByRole('button', { name: 'Behind', hidden: true }).focus());
    expect(screen.getByRole('button', { name: 'OK' })).toHaveFocus();
  });
});

describe('live region', () => {
  it('speaks a changing message at most every few seconds, the latest when the time is up', async () => {
    vi.useFakeTimers();
    const { rerender } = render(
      <AnnouncerProvider>
        <Announce message="" every={5000} />
      </AnnouncerProvider>,
    );
    const region = screen.getByRole('status');
    expect(region).toHaveAttribute('aria-live', 'polite');
    const say = (message: string) =>
      rerender(
        <AnnouncerProvider>
          <Announce message={message} every={5000} />
        </AnnouncerProvider>,
      );
    say('file 1');
    expect(region).toHaveTextContent('file 1');
    say('file 2');
    say('file 3');
    await act(async () => vi.advanceTimersByTimeAsync(4999));
    expect(region).toHaveTextContent('file 1');
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(region).toHaveTextContent('file 3');
  });

  it('says an unchanging message once', () => {
    render(
      <AnnouncerProvider>
        <Announce message="Compression Complete!" />
      </AnnouncerProvider>,
    );
    expect(screen.getByRole('status')).toHaveTextContent('Compression Complete!');
  });
});

describe('ProgressBar for screen readers', () => {
  it.each([
    [{ value: 12.5 }, 'Progress', '13%'],
    [{ value: 1, max: 3, 'aria-label': 'Compression progress' }, 'Compression progress', '33%'],
    [{ value: 3, max: 8, label: 'Files' }, 'Files', '38%'],
  ])('%o is named %s and reads %s', (props, name, text) => {
    render(<ProgressBar {...props} />);
    const bar = screen.getByRole('progressbar', { name });
    expect(bar).toHaveAttribute('aria-valuetext', text);
    expect(bar).toHaveAttribute('aria-valuemin', '0');
    expect(bar).toHaveAttribute('aria-valuemax', '100');
  });
});
