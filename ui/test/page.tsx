// Renders the page as the window shows it, on a fake bridge, with navigation and usage events
// recorded for the test to inspect.
import { act, render } from '@testing-library/react';
import { MemoryRouter, useLocation, useNavigationType } from 'react-router';
import { useEffect } from 'react';
import { vi } from 'vitest';
import { setAnalyticsSink, type EventProperties, type UsageEvent } from '../analytics';
import { installFakeBridge, type FakeBridge } from '../bridge/fake';
import { Page } from '../shell/App';

export interface Visit {
  path: string;
  state: unknown;
  how: 'POP' | 'PUSH' | 'REPLACE';
}

export type SentEvent = [UsageEvent, EventProperties?];

export function recordEvents(): SentEvent[] {
  const sent: SentEvent[] = [];
  setAnalyticsSink({
    capture: (event, properties) => {
      sent.push(properties === undefined ? [event] : [event, properties]);
    },
  });
  return sent;
}

function NavigationRecorder({ visits }: { visits: Visit[] }) {
  const location = useLocation();
  const how = useNavigationType();
  useEffect(() => {
    visits.push({ path: location.pathname, state: location.state, how });
  }, [location, how, visits]);
  return null;
}

export function renderPage(path: string, state?: unknown, prepare?: (bridge: FakeBridge) => void) {
  const bridge = installFakeBridge();
  prepare?.(bridge);
  const events = recordEvents();
  const visits: Visit[] = [];
  const view = render(
    <MemoryRouter initialEntries={[{ pathname: path, state }]}>
      <Page />
      <NavigationRecorder visits={visits} />
    </MemoryRouter>,
  );
  return {
    ...view,
    bridge,
    events,
    visits,
    /** The path on show now. */
    path: () => visits[visits.length - 1]?.path,
    /** Just the names of the events sent so far. */
    eventNames: () => events.map(([name]) => name),
  };
}

/** Runs timers due within `ms` and the promise work they release. Needs fake timers. */
export async function advance(ms = 0): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

/** Lets pending promise work finish (real timers). */
export async function settle(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
    await new Promise((r) => setTimeout(r, 0));
  });
}
