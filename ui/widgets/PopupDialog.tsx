import { Button } from './Button';
import { ModalLayer } from './ModalLayer';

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
 * It has no close cross and ignores clicks on the dimmed layer. The declining button is the
 * default: it has the focus when the popup opens, and Escape presses it. A message without one
 * closes on Escape as its "OK" would, without running `onPositive`.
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
  const decline = () => {
    onNegative?.();
    onClose?.();
  };
  return (
    <ModalLayer
      title={title}
      label={message}
      described={Boolean(title)}
      className="max-w-md"
      onEscape={loading ? undefined : onNegative ? decline : () => onClose?.()}
    >
      {({ titleId, descriptionId }) => (
        <>
          {title && (
            <h3 id={titleId} className="mb-2 text-lg font-bold text-foreground">
              {title}
            </h3>
          )}
          <p id={descriptionId} className="text-sm leading-relaxed text-gray-600">
            {message}
          </p>
          <div className="mt-6 flex flex-wrap justify-end gap-3">
            {onNegative && (
              <Button variant="ghost" disabled={loading} data-autofocus onClick={decline}>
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
        </>
      )}
    </ModalLayer>
  );
}
