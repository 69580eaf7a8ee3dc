import { m } from 'motion/react';
import { useId, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useModalFocus } from './useModalFocus';

export interface ModalLayerProps {
  /** The dialog's name: the id of its visible heading is used when `title` is drawn. */
  title?: string;
  /** Names the dialog when it has no title. */
  label?: string;
  /** The panel's content has an element with `descriptionId` that describes it. */
  described?: boolean;
  /** Escape while this is the top popup. */
  onEscape?: () => void;
  className?: string;
  /** Draws the panel's content; `titleId` is for the heading that names it. */
  children: (ids: { titleId: string; descriptionId: string }) => ReactNode;
}

/**
 * A dimmed full-window layer with a panel in the middle that holds the keyboard (see
 * useModalFocus). Clicks on the layer do nothing; only the panel's own controls and Escape close it.
 */
export function ModalLayer({ title, label, described = false, onEscape, className = '', children }: ModalLayerProps) {
  const panel = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const descriptionId = useId();
  useModalFocus(panel, { onEscape });
  // Drawn at the body so that a moving ancestor never becomes its frame of reference.
  return createPortal(
    <div className="fixed inset-0 z-50 flex overflow-y-auto bg-black/50 p-4">
      <m.div
        ref={panel}
        role="dialog"
        aria-modal="true"
        tabIndex={-1}
        {...(title ? { 'aria-labelledby': titleId } : { 'aria-label': label })}
        aria-describedby={described ? descriptionId : undefined}
        initial={{ opacity: 0, scale: 0.95 }}
        animate={{ opacity: 1, scale: 1 }}
        className={`m-auto w-full rounded-lg bg-surface p-6 shadow-xl outline-none ${className}`}
      >
        {children({ titleId, descriptionId })}
      </m.div>
    </div>,
    document.body,
  );
}
