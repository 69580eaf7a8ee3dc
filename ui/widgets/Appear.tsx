import { m } from 'motion/react';
import type { ReactNode } from 'react';

interface AppearProps {
  delay?: number;
  duration?: number;
  className?: string;
  children: ReactNode;
}

/** Slides up from 20 px below its place while fading in. */
export function SlideUp({ delay = 0, duration, className, children }: AppearProps) {
  return (
    <m.div
      className={className}
      initial={{ opacity: 0, y: 20 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ delay, ...(duration !== undefined && { duration }) }}
    >
      {children}
    </m.div>
  );
}

/** Fades in. */
export function FadeIn({ delay = 0, duration, className, children }: AppearProps) {
  return (
    <m.div
      className={className}
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      transition={{ delay, ...(duration !== undefined && { duration }) }}
    >
      {children}
    </m.div>
  );
}

/** Grows from half size while fading in. */
export function Grow({ delay = 0, duration = 0.5, className, children }: AppearProps) {
  return (
    <m.div
      className={className}
      initial={{ opacity: 0, scale: 0.5 }}
      animate={{ opacity: 1, scale: 1 }}
      transition={{ delay, duration }}
    >
      {children}
    </m.div>
  );
}
