import { m } from 'motion/react';
import { createPortal } from 'react-dom';
import { Button } from './Button';

/** A popup request: what `showPopup` takes, and the properties of a dialog drawn by a screen. */
export interface PopupRequest {
  title?: string;
  message: string;
  positiveLabel?: string;
  negativeLabel?: string;
  onPositive?: () => void;
  onNegative?: () => void;
  onClose?: () => void;
  loading?: boolean;
}

export interface PopupDialogProps extends PopupRequest {
  open: boolean;
}

/**
 * A modal message with a confirming button and, when `onNegative` is given, a declining one.
 * It has no close cross and ignores clicks on the dimmed layer: only its buttons close it.
 */
export function PopupDialog({
  open,
  title,
  message,
  positiveLabel = 'OK',
  negativeLabel = 'Cancel',
  onPositive,
  onNegative,
  onClose,
  loading = false,
}: PopupDialogProps) {
  if (!open) return null;
  // Drawn at the body so that a moving ancestor never becomes its frame of reference.
  return createPortal(
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-4">
      <m.div
        role="dialog"
        aria-modal="true"
        aria-label={title ?? message}
        initial={{ opacity: 0, scale: 0.95 }}
        animate={{ opacity: 1, scale: 1 }}
        className="w-full max-w-md rounded-lg bg-white p-6 shadow-xl"
      >
        {title && <h3 className="mb-2 text-lg font-bold text-foreground">{title}</h3>}
        <p className="text-sm leading-relaxed text-gray-600">{message}</p>
        <div className="mt-6 flex justify-end gap-3">
          {onNegative && (
            <Button
              variant="ghost"
              disabled={loading}
              onClick={() => {
                onNegative();
                onClose?.();
              }}
            >
              {negativeLabel}
            </Button>
          )}
          <Button
            variant="accent"
            disabled={loading}
            onClick={() => {
              onPositive?.();
              onClose?.();
            }}
          >
            {positiveLabel}
          </Button>
        </div>
      </m.div>
    </div>,
    document.body,
  );
}
