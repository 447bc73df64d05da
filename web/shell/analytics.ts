// Device identity and product analytics. The device identifier names this installation; events
// and error reports go to the analytics service through the webview's own network access. The
// service's address and project key are build settings: without them nothing is sent and
// nothing waits on the network.
import { toError } from './errors';
import { randomId } from './ids';
import { readLocalJson, writeLocalJson } from './storage';

export const DEVICE_ID_KEY = 'device-id';

/** The stored identifier, created as "{platform}-" and 5 random characters when missing. */
export function ensureDeviceId(platform?: string): string {
  if (!platform) throw new Error('We do not accept on unknown platforms.');
  const stored = readLocalJson<{ id?: unknown }>(DEVICE_ID_KEY);
  if (stored && typeof stored.id === 'string' && stored.id !== '') return stored.id;
  const id = `${platform}-${randomId(5)}`;
  writeLocalJson(DEVICE_ID_KEY, { id });
  return id;
}

export function getDeviceId(): string {
  const stored = readLocalJson<{ id?: unknown }>(DEVICE_ID_KEY);
  if (!stored || typeof stored.id !== 'string' || stored.id === '') throw new Error('deviceId missing.');
  return stored.id;
}

export interface AnalyticsSettings {
  /** Ingestion endpoint; empty turns analytics off. */
  apiHost: string;
  /** The service's application address in the same region. */
  uiHost: string;
  /** Project key; empty turns analytics off. */
  projectKey: string;
  /** The dated release of the client's configuration defaults. */
  defaults: string;
}

export const analyticsSettings: Readonly<AnalyticsSettings> = Object.freeze({
  apiHost: import.meta.env.VITE_ANALYTICS_HOST ?? '',
  uiHost: import.meta.env.VITE_ANALYTICS_UI_HOST ?? '',
  projectKey: import.meta.env.VITE_ANALYTICS_KEY ?? '',
  defaults: '2026-01-30'
});

type Properties = Record<string, unknown>;

export interface AnalyticsClient {
  readonly enabled: boolean;
  identify(id: string, person: Properties): void;
  register(properties: Properties): void;
  capture(event: string, properties: Properties): void;
  captureException(error: Error, properties: Properties): void;
}

/**
 * A small client for the service's batch endpoint. Person profiles are made only for the
 * identified device; user sessions are not recorded; unhandled errors and promise rejections
 * are reported, console errors are not.
 */
export function createAnalyticsClient(settings: AnalyticsSettings): AnalyticsClient {
  const enabled = settings.apiHost !== '' && settings.projectKey !== '';
  const endpoint = `${settings.apiHost.replace(/\/+$/, '')}/batch/`;
  let distinctId = '';
  let registered: Properties = {};

  function send(event: string, properties: Properties): void {
    if (!enabled) return;
    const body = JSON.stringify({
      api_key: settings.projectKey,
      batch: [
        {
          event,
          timestamp: new Date().toISOString(),
          properties: {
            ...registered,
            ...properties,
            distinct_id: distinctId || 'anonymous',
            $process_person_profile: distinctId !== ''
          }
        }
      ]
    });
    // text/plain keeps the request simple, so the browser sends no preflight
    fetch(endpoint, { method: 'POST', headers: { 'content-type': 'text/plain' }, body, keepalive: true })
      .then((response) => {
        if (!response.ok) throw new Error(`HTTP ${response.status}`);
      })
      .catch((error) => console.error('ANALYTICS | delivery failed', { type: event, error: toError(error).message }));
  }

  const client: AnalyticsClient = {
    enabled,
    identify(id, person) {
      distinctId = id;
      send('$identify', { $set: person });
    },
    register(properties) {
      registered = { ...registered, ...properties };
    },
    capture: send,
    captureException(error, properties) {
      send('$exception', {
        $exception_type: error.name,
        $exception_message: error.message,
        $exception_stack_trace_raw: error.stack ?? '',
        ...properties
      });
    }
  };

  if (enabled && typeof window !== 'undefined') {
    const report = (value: unknown) => client.captureException(toError(value), pageProperties());
    window.addEventListener('error', (event) => report(event.error ?? event.message));
    window.addEventListener('unhandledrejection', (event) => report(event.reason));
  }
  return client;
}

const pageProperties = () => ({
  url: typeof location === 'undefined' ? '' : location.href,
  ua: typeof navigator === 'undefined' ? '' : navigator.userAgent
});

/** The interface's analytics client, set up when the code loads. */
export const analytics: AnalyticsClient = createAnalyticsClient(analyticsSettings);

export function identifyDevice(id: string, person: Properties, client: AnalyticsClient = analytics): void {
  client.identify(id, person);
}

export function registerProperties(properties: Properties, client: AnalyticsClient = analytics): void {
  client.register(properties);
}

/** Sends one event without waiting for it; a failure is only written to the console. */
export function captureEvent(type: string, properties: Properties = {}, client: AnalyticsClient = analytics): void {
  try {
    client.capture(type, { ...properties, isTestMode: false });
  } catch (error) {
    console.error('ANALYTICS | event not sent', { type, error: toError(error).message });
  }
}

/** Sends one error report with the page address and user agent; a given `url` wins. */
export function captureError(error: unknown, properties: Properties = {}, client: AnalyticsClient = analytics): void {
  if (!(error instanceof Error)) throw new TypeError('captureException expects an Error instance');
  client.captureException(error, { ...pageProperties(), ...properties });
}
