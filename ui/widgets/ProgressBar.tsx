import { m } from 'motion/react';

export type ThemeColor = 'primary' | 'secondary' | 'accent' | 'success' | 'warning' | 'error';

export interface ProgressBarProps {
  value: number;
  max?: number;
  showValue?: boolean;
  label?: string;
  size?: 'sm' | 'md' | 'lg';
  color?: ThemeColor;
  className?: string;
  /** The bar's name for screen readers when it has no `label`; "Progress" when neither is given. */
  'aria-label'?: string;
}

const HEIGHTS = { sm: 'h-1', md: 'h-2', lg: 'h-3' } as const;

// Spelled out so that the style sheet keeps every fill colour.
const FILLS: Record<ThemeColor, string> = {
  primary: 'bg-primary',
  secondary: 'bg-secondary',
  accent: 'bg-accent',
  success: 'bg-success',
  warning: 'bg-warning',
  error: 'bg-error',
};

export function ProgressBar({
  value,
  max = 100,
  showValue = false,
  label,
  size = 'md',
  color = 'primary',
  className = '',
  'aria-label': name,
}: ProgressBarProps) {
  const share = max > 0 ? Math.min(100, Math.max(0, (value / max) * 100)) : 0;
  return (
    <div className={`w-full ${className}`}>
      {(label || showValue) && (
        <div className="mb-1 flex justify-between text-sm text-gray-600">
          <span>{label}</span>
          {showValue && <span>{`${value}/${max}`}</span>}
        </div>
      )}
      <div
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={share}
        aria-valuetext={`${Math.round(share)}%`}
        aria-label={label || name || 'Progress'}
        className={`w-full overflow-hidden rounded-full bg-gray-200 ${HEIGHTS[size]}`}
      >
        <m.div
          data-testid="progress-fill"
          className={`h-full rounded-full ${FILLS[color]}`}
          initial={{ width: '0%' }}
          animate={{ width: `${share}%` }}
          transition={{ duration: 0.5 }}
        />
      </div>
    </div>
  );
}
