import { X } from 'lucide-react';
import type { ReactNode } from 'react';
import { ModalLayer } from './ModalLayer';

/** A modal panel with a title and a close cross; the cross and Escape close it. */
export function ClosablePopup({
  title,
  onClose,
  className = 'max-w-md',
  children,
}: {
  title: string;
  onClose: () => void;
  className?: string;
  children: ReactNode;
}) {
  return (
    <ModalLayer title={title} onEscape={onClose} className={className}>
      {({ titleId }) => (
        <>
          <div className="mb-5 flex items-center justify-between">
            <h3 id={titleId} className="text-lg font-bold text-foreground">
              {title}
            </h3>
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
        </>
      )}
    </ModalLayer>
  );
}
