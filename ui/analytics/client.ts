import type { AnalyticsSink, EventProperties, UsageEvent } from './events';

// Build settings. With no key the client is never loaded and nothing leaves the machine.
const PROJECT_KEY: string = import.meta.env.VITE_ANALYTICS_KEY ?? '';
const ENDPOINT: string = import.meta.env.VITE_ANALYTICS_HOST || 'https://us.i.posthog.com';

/**
 * The hosted analytics client, loaded lazily so that it never delays the first paint.
 * Events sent before it has loaded are handed over once it is ready; if it cannot load they
 * are dropped.
 */
export function createClientSink(): AnalyticsSink | null {
  if (!PROJECT_KEY) return null;

  type Client = { capture(event: string, properties?: EventProperties): unknown };
  let client: Client | null = null;
  let failed = false;
  const pending: Array<[UsageEvent, EventProperties | undefined]> = [];

  import('posthog-js')
    .then(({ default: posthog }) => {
      posthog.init(PROJECT_KEY, {
        api_host: ENDPOINT,
        capture_pageview: false,
        capture_pageleave: false,
      });
      client = posthog;
      for (const [event, properties] of pending.splice(0)) posthog.capture(event, properties);
    })
    .catch(() => {
      failed = true;
      pending.length = 0;
    });

  return {
    capture(event, properties) {
      if (client) client.capture(event, properties);
      else if (!failed) pending.push([event, properties]);
    },
  };
}
