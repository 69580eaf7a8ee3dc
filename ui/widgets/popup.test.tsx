import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { PopupDialog, PopupProvider, usePopup } from '.';

describe('popup service', () => {
  type Service = ReturnType<typeof usePopup>;

  function Grab({ into }: { into: { service?: Service } }) {
    into.service = usePopup();
    return null;
  }

  function setup() {
    const into: { service?: Service } = {};
    render(
      <PopupProvider>
        <Grab into={into} />
      </PopupProvider>,
    );
    return into.service!;
  }

  it('fails outside the provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Grab into={{}} />)).toThrow('usePopup must be used within a PopupProvider');
  });

  it('a request with only title and message shows one "OK" button that closes it', () => {
    const popup = setup();
    act(() => popup.showPopup({ title: 'Hello', message: 'World' }));
    expect(screen.getByRole('dialog')).toHaveTextContent('Hello');
    expect(screen.getByText('World')).toBeInTheDocument();
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['OK']);
    fireEvent.click(screen.getByRole('button', { name: 'OK' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });

  it('runs the button action then onClose; a second request replaces the first', () => {
    const popup = setup();
    const log: string[] = [];
    act(() => popup.showPopup({ message: 'first', onPositive: () => log.push('first') }));
    act(() =>
      popup.showPopup({
        message: 'second',
        positiveLabel: 'Yes',
        negativeLabel: 'No',
        onPositive: () => log.push('yes'),
        onNegative: () => log.push('no'),
        onClose: () => log.push('close'),
      }),
    );
    expect(screen.getAllByRole('dialog')).toHaveLength(1);
    expect(screen.queryByText('first')).not.toBeInTheDocument();
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['No', 'Yes']);
    fireEvent.click(screen.getByRole('button', { name: 'No' }));
    expect(log).toEqual(['no', 'close']);
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });

  it('hidePopup removes it without running its actions; the dim layer does nothing', () => {
    const popup = setup();
    const onClose = vi.fn();
    act(() => popup.showPopup({ message: 'm', onClose, onNegative: onClose }));
    fireEvent.click(screen.getByRole('dialog').parentElement!);
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    act(() => popup.hidePopup());
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(onClose).not.toHaveBeenCalled();
  });

  it('loading disables both buttons', () => {
    render(<PopupDialog open message="m" loading onNegative={() => {}} />);
    for (const b of screen.getAllByRole('button')) expect(b).toBeDisabled();
  });
});
