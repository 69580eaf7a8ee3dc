import { useState, type ReactNode } from 'react';
import { startAnalytics } from './send';

/**
 * The outermost layer of the page: creates the analytics client as the page starts, before any
 * screen can send an event.
 */
export function AnalyticsProvider({ children }: { children: ReactNode }) {
  useState(startAnalytics);
  return <>{children}</>;
}
