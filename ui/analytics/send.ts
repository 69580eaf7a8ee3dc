import { createClientSink } from './client';
import type { AnalyticsSink, EventProperties, UsageEvent } from './events';

let sink: AnalyticsSink | null = null;
let started = false;

/** Creates the analytics client once for the page's life. */
export function startAnalytics(): void {
  if (started) return;
  started = true;
  try {
    sink = createClientSink();
  } catch {
    sink = null;
  }
}

/** Hands a usage event to the analytics client and returns at once; never throws. */
export function sendEvent(event: UsageEvent, properties?: EventProperties): void {
  try {
    sink?.capture(event, properties);
  } catch {
    // Analytics must never disturb the application.
  }
}

/** Replaces where events go (tests record them). */
export function setAnalyticsSink(next: AnalyticsSink | null): void {
  started = true;
  sink = next;
}
