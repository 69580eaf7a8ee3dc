import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';
import { PopupDialog, type PopupRequest } from './PopupDialog';

export interface PopupService {
  /** Shows one popup built from the request, replacing any popup on show. */
  showPopup(request: PopupRequest): void;
  /** Removes the popup on show without running any of its actions. */
  hidePopup(): void;
}

const PopupContext = createContext<PopupService | null>(null);

export function PopupProvider({ children }: { children: ReactNode }) {
  const [popup, setPopup] = useState<PopupRequest | null>(null);

  const hidePopup = useCallback(() => setPopup(null), []);
  const showPopup = useCallback((request: PopupRequest) => {
    const onClose = () => {
      request.onClose?.();
      // Only this popup: one that replaced it meanwhile stays on show.
      setPopup((current) => (current === shown ? null : current));
    };
    const shown: PopupRequest = { ...request, onClose };
    setPopup(shown);
  }, []);

  const service = useMemo(() => ({ showPopup, hidePopup }), [showPopup, hidePopup]);
  return (
    <PopupContext.Provider value={service}>
      {children}
      {popup && <PopupDialog {...popup} open />}
    </PopupContext.Provider>
  );
}

export function usePopup(): PopupService {
  const service = useContext(PopupContext);
  if (!service) throw new Error('usePopup must be used within a PopupProvider');
  return service;
}
