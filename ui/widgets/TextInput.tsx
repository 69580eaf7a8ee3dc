import { useId, type InputHTMLAttributes, type ReactNode } from 'react';

export interface TextInputProps extends InputHTMLAttributes<HTMLInputElement> {
  label?: string;
  error?: string;
  icon?: ReactNode;
  iconPosition?: 'left' | 'right';
  fullWidth?: boolean;
}

export function TextInput({
  label,
  error,
  icon,
  iconPosition = 'left',
  fullWidth = false,
  id,
  className = '',
  type = 'text',
  ...rest
}: TextInputProps) {
  const autoId = useId();
  const inputId = id ?? autoId;
  const errorId = `${inputId}-error`;
  return (
    <div className={fullWidth ? 'w-full' : ''}>
      {label && (
        <label htmlFor={inputId} className="mb-1 block text-sm font-medium text-gray-700">
          {label}
        </label>
      )}
      <div className="relative">
        {icon && (
          <span
            className={`pointer-events-none absolute inset-y-0 flex items-center text-gray-400 ${iconPosition === 'left' ? 'left-3' : 'right-3'}`}
          >
            {icon}
          </span>
        )}
        <input
          id={inputId}
          type={type}
          aria-invalid={error ? true : undefined}
          aria-describedby={error ? errorId : undefined}
          className={[
            'block rounded-md border bg-surface px-3 py-2 text-sm text-foreground placeholder:text-gray-500',
            'focus:ring-2 focus:ring-primary focus:outline-none',
            error ? 'border-error' : 'border-gray-300',
            icon ? (iconPosition === 'left' ? 'pl-10' : 'pr-10') : '',
            fullWidth ? 'w-full' : '',
            className,
          ].join(' ')}
          {...rest}
        />
      </div>
      {error && (
        <p id={errorId} className="mt-1 text-sm text-error">
          {error}
        </p>
      )}
    </div>
  );
}
