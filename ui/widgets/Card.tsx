import type { HTMLAttributes, ReactNode } from 'react';

export interface CardProps extends Omit<HTMLAttributes<HTMLDivElement>, 'title'> {
  /** Heading of the header strip; no header is drawn without it. */
  title?: ReactNode;
  /** Drawn beside the title, e.g. an information button. */
  titleAside?: ReactNode;
  /** Drawn at the right end of the header strip. */
  headerRight?: ReactNode;
  bodyClassName?: string;
  /** A 2 px border in the accent colour instead of the plain 1 px one. */
  accentBorder?: boolean;
}

export function Card({
  title,
  titleAside,
  headerRight,
  bodyClassName = '',
  accentBorder = false,
  className = '',
  children,
  ...rest
}: CardProps) {
  return (
    <div className={`flex flex-col overflow-hidden rounded-lg bg-surface shadow-card ${accentBorder ? 'border-2 border-accent' : 'border'} ${className}`} {...rest}>
      {title !== undefined && (
        <div className="flex shrink-0 items-center justify-between gap-2 border-b p-4 short:py-2">
          <div className="flex min-w-0 items-center gap-2">
            <h2 className="truncate text-lg font-medium text-foreground">{title}</h2>
            {titleAside}
          </div>
          {headerRight}
        </div>
      )}
      <div className={`p-4 ${bodyClassName}`}>{children}</div>
    </div>
  );
}
