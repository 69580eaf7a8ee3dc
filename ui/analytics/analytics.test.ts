import { afterEach, describe, expect, it, vi } from 'vitest';
import { sendEvent, setAnalyticsSink } from '.';

afterEach(() => {
  vi.unstubAllEnvs();
  vi.resetModules();
  vi.doUnmock('posthog-js');
});

describe('sending', () => {
  it('hands events to the sink in order, with or without properties', () => {
    const capture = vi.fn();
    setAnalyticsSink({ capture });
    sendEvent('SCAN_START');
    sendEvent('SCAN_ERROR', { path: '/p', error: 'e' });
    expect(capture.mock.calls).toEqual([['SCAN_START', undefined], ['SCAN_ERROR', { path: '/p', error: 'e' }]]);
  });

  it('never throws, whatever the sink does', () => {
    setAnalyticsSink({
      capture: () => {
        throw new Error('offline');
      },
    });
    expect(() => sendEvent('SCAN_START')).not.toThrow();
    setAnalyticsSink(null);
    expect(() => sendEvent('SCAN_START')).not.toThrow();
  });
});

describe('the client', () => {
  it('is not created without a project key', async () => {
    vi.stubEnv('VITE_ANALYTICS_KEY', '');
    const load = vi.fn();
    vi.doMock('posthog-js', () => {
      load();
      return { default: {} };
    });
    const { createClientSink } = await import('./client');
    expect(createClientSink()).toBeNull();
    await new Promise((r) => setTimeout(r, 0));
    expect(load).not.toHaveBeenCalled();
  });

  it('with a key is loaded lazily with page views and leaves off; early events are handed over in order', async () => {
    vi.stubEnv('VITE_ANALYTICS_KEY', 'phc_' + 'a'.repeat(43));
    vi.stubEnv('VITE_ANALYTICS_HOST', 'https://ingest.example');
    const client = { init: vi.fn(), capture: vi.fn() };
    vi.doMock('posthog-js', () => ({ default: client }));
    const { createClientSink } = await import('./client');
    const sink = createClientSink()!;
    sink.capture('SELECT_FOLDER_START');
    sink.capture('SELECT_FOLDER_DONE', { path: 'error' });
    expect(client.capture).not.toHaveBeenCalled();
    await vi.waitFor(() => expect(client.init).toHaveBeenCalled());
    expect(client.init).toHaveBeenCalledWith('phc_' + 'a'.repeat(43), {
      api_host: 'https://ingest.example',
      capture_pageview: false,
      capture_pageleave: false,
    });
    sink.capture('SCAN_START');
    expect(client.capture.mock.calls).toEqual([
      ['SELECT_FOLDER_START', undefined],
      ['SELECT_FOLDER_DONE', { path: 'error' }],
      ['SCAN_START', undefined],
    ]);
  });

  it('drops events quietly when the client cannot load', async () => {
    vi.stubEnv('VITE_ANALYTICS_KEY', 'phc_' + 'b'.repeat(43));
    vi.doMock('posthog-js', () => {
      throw new Error('no network');
    });
    const { createClientSink } = await import('./client');
    const sink = createClientSink()!;
    expect(() => sink.capture('SCAN_START')).not.toThrow();
    await new Promise((r) => setTimeout(r, 10));
    expect(() => sink.capture('SCAN_DONE', { time: 1 })).not.toThrow();
  });
});
