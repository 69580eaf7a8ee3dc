import { m } from 'motion/react';
import type { ButtonHTMLAttributes, ReactNode } from 'react';

export type ButtonVariant = 'primary' | 'secondary' | 'accent' | 'outline' | 'ghost';
export type ButtonSize = 'sm' | 'md' | 'lg';

// Handlers whose names motion's components use for their own gestures and animations.
type MotionClash = 'onDrag' | 'onDragStart' | 'onDragEnd' | 'onAnimationStart' | 'onAnimationEnd' | 'onAnimationIteration';

export interface ButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, MotionClash> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  icon?: ReactNode;
  iconPosition?: 'left' | 'right';
  fullWidth?: boolean;
  isLoading?: boolean;
}

const VARIANTS: Record<ButtonVariant, string> = {
  primary: 'bg-primary text-on-fill',
  secondary: 'bg-secondary text-on-fill',
  accent: 'bg-accent text-on-fill',
  outline: 'border-2 border-current text-primary enabled:hover:border-primary enabled:hover:bg-primary enabled:hover:text-on-fill',
  ghost: 'text-primary enabled:hover:bg-primary/10',
};

const SIZES: Record<ButtonSize, string> = {
  sm: 'text-xs px-3 py-1.5 gap-1.5',
  md: 'text-sm px-4 py-2 gap-2',
  lg: 'text-base px-4 py-2 gap-3',
};

export function Spinner() {
  return (
    <span
      data-testid="spinner"
      aria-hidden="true"
      className="inline-block h-5 w-5 shrink-0 animate-spin rounded-full border-2 border-current border-t-transparent"
    />
  );
}

export function Button({
  variant = 'primary',
  size = 'md',
  icon,
  iconPosition = 'left',
  fullWidth = false,
  isLoading = false,
  disabled,
  className = '',
  type = 'button',
  children,
  ...rest
}: ButtonProps) {
  const inactive = Boolean(disabled) || isLoading;
  const lead = isLoading ? <Spinner /> : iconPosition === 'left' ? icon : null;
  const trail = !isLoading && iconPosition === 'right' ? icon : null;
  return (
    <m.button
      type={type}
      disabled={inactive}
      aria-busy={isLoading || undefined}
      whileHover={disabled ? undefined : { scale: 1.02 }}
      whileTap={disabled ? undefined : { scale: 0.98 }}
      className={[
        'inline-flex cursor-pointer items-center justify-center rounded font-medium transition-colors duration-150 select-none',
        'disabled:cursor-not-allowed disabled:opacity-50',
        VARIANTS[variant],
        SIZES[size],
        fullWidth ? 'w-full' : '',
        className,
      ].join(' ')}
      {...rest}
    >
      {lead}
      {children !== undefined && children !== null && <span>{children}</span>}
      {trail}
    </m.button>
  );
}
