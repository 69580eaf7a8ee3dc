import { m } from 'motion/react';

export interface LogoProps {
  /** Grow from half size while fading in. */
  grow?: boolean;
  className?: string;
}

export function Logo({ grow = false, className = '' }: LogoProps) {
  return (
    <m.img
      src="/logo.png"
      alt="Parvula Logo"
      width={128}
      height={128}
      draggable={false}
      initial={grow ? { scale: 0.5, opacity: 0 } : false}
      animate={grow ? { scale: 1, opacity: 1 } : undefined}
      transition={{ duration: 0.5 }}
      className={`mb-8 h-32 w-32 shrink-0 select-none short:mb-4 short:h-20 short:w-20 ${className}`}
    />
  );
}
