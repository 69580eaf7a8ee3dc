import { X } from 'lucide-react';
import { m } from 'motion/react';
import { useEffect, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

/** A modal panel with a title and a close cross; only the cross closes it, and Escape when asked. */
export function ClosablePopup({
  title,
  onClose,
  closeOnEscape = false,
  className = 'max-w-md',
  children,
}: {
  title: string;
  onClose: () => void;
  closeOnEscape?: boolean;
  className?: string;
  children: ReactNode;
}) {
  useEffect(() => {
    if (!closeOnEscape) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [closeOnEscape, onClose]);

  // Drawn at the body so that a moving ancestor never becomes its frame of reference.
  return createPortal(
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-4">
      <m.div
        role="dialog"
        aria-modal="true"
        aria-label={title}
        initial={{ opacity: 0, scale: 0.95 }}
        animate={{ opacity: 1, scale: 1 }}
        className={`w-full rounded-lg bg-white p-6 shadow-xl ${className}`}
      >
        <div className="mb-5 flex items-center justify-between">
          <h3 className="text-lg font-bold text-foreground">{title}</h3>
          <button
            type="button"
            aria-label="Close"
            onClick={onClose}
            className="cursor-pointer rounded-full p-1 text-gray-500 transition-colors hover:bg-gray-100 hover:text-gray-900"
          >
            <X className="h-5 w-5" aria-hidden="true" />
          </button>
        </div>
        {children}
      </m.div>
    </div>,
    document.body,
  );
}
