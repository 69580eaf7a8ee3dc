import { useEffect, useRef } from 'react';

/**
 * A ref that is true while the component is on show. Answers of the back end may arrive after
 * the user has left the screen; follow-up steps check it before navigating or setting state.
 */
export function useAlive() {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}
