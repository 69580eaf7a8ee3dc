import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { Button, Card, ProgressBar, TextInput } from '.';

describe('Button', () => {
  it('puts the icon before the label by default and after it for "right"', () => {
    render(
      <>
        <Button icon={<i data-testid="l" />}>Left</Button>
        <Button icon={<i data-testid="r" />} iconPosition="right">
          Right
        </Button>
      </>,
    );
    expect(screen.getByRole('button', { name: 'Left' }).firstElementChild).toBe(screen.getByTestId('l'));
    expect(screen.getByRole('button', { name: 'Right' }).lastElementChild).toBe(screen.getByTestId('r'));
  });

  it('while loading shows a spinner in place of the icon and cannot be pressed', () => {
    const onClick = vi.fn();
    render(
      <Button isLoading icon={<i data-testid="icon" />} onClick={onClick}>
        Go
      </Button>,
    );
    const button = screen.getByRole('button', { name: 'Go' });
    expect(button).toBeDisabled();
    expect(screen.getByTestId('spinner')).toBeInTheDocument();
    expect(screen.queryByTestId('icon')).not.toBeInTheDocument();
    fireEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
  });

  it.each([
    ['primary', 'bg-primary'],
    ['secondary', 'bg-secondary'],
    ['accent', 'bg-accent'],
    ['outline', 'border-2'],
    ['ghost', 'text-primary'],
  ] as const)('variant %s draws with %s', (variant, cls) => {
    render(<Button variant={variant}>x</Button>);
    expect(screen.getByRole('button')).toHaveClass(cls);
  });

  it.each([
    ['sm', 'text-xs'],
    ['md', 'text-sm'],
    ['lg', 'text-base'],
  ] as const)('size %s uses %s', (size, cls) => {
    render(<Button size={size}>x</Button>);
    expect(screen.getByRole('button')).toHaveClass(cls);
  });
});

describe('TextInput', () => {
  it('shows its label, passes properties through and turns to the error colour with an error', () => {
    render(<TextInput label="Name" error="Required" readOnly value="v" placeholder="p" />);
    const input = screen.getByLabelText('Name');
    expect(input).toHaveAttribute('readonly');
    expect(input).toHaveValue('v');
    expect(input).toHaveClass('border-error');
    expect(screen.getByText('Required')).toHaveClass('text-error');
  });
});

describe('Card', () => {
  it('draws a header strip only with a title', () => {
    const { rerender } = render(<Card title="Settings">body</Card>);
    expect(screen.getByRole('heading', { name: 'Settings' })).toBeInTheDocument();
    rerender(<Card>body</Card>);
    expect(screen.queryByRole('heading')).not.toBeInTheDocument();
  });
});

describe('ProgressBar', () => {
  it.each([
    [50, 100, 50],
    [3, 4, 75],
    [-5, 100, 0],
    [150, 100, 100],
    [5, 0, 0],
  ])('value %d of %d fills %d %%', (value, max, share) => {
    render(<ProgressBar value={value} max={max} />);
    expect(screen.getByRole('progressbar')).toHaveAttribute('aria-valuenow', String(share));
  });

  it('shows the label and value/max when asked', () => {
    render(<ProgressBar value={3} max={8} label="Files" showValue />);
    expect(screen.getByText('Files')).toBeInTheDocument();
    expect(screen.getByText('3/8')).toBeInTheDocument();
  });

  it('has no line above without label or value', () => {
    const { container } = render(<ProgressBar value={3} />);
    expect(container.textContent).toBe('');
  });
});
