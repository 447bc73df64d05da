// Delivery to a collector on loopback, with the runtime's own fetch (as the webview's).
import { createServer, type Server } from 'node:http';
import { afterAll, beforeAll, describe, expect, test, vi } from 'vitest';
import {
  analytics,
  captureError,
  captureEvent,
  createAnalyticsClient,
  identifyDevice,
  registerProperties,
  type AnalyticsClient
} from './analytics';

describe('analytics delivery', () => {
  let server: Server;
  let host = '';
  const batches: { api_key: string; batch: { event: string; properties: Record<string, unknown> }[] }[] = [];
  let arrived: () => void = () => {};

  beforeAll(async () => {
    server = createServer((req, res) => {
      let body = '';
      req.on('data', (c) => (body += c));
      req.on('end', () => {
        if (req.url === '/batch/') batches.push(JSON.parse(body));
        res.writeHead(200, { 'access-control-allow-origin': '*' }).end('{"status":1}');
        arrived();
      });
    });
    await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
    host = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
  });
  afterAll(() => server.close());

  const nextArrivals = (n: number) => new Promise<void>((done) => (arrived = () => --n === 0 && done()));

  test('events carry the registered properties, isTestMode and the identity; errors carry url and ua', async () => {
    const client = createAnalyticsClient({ apiHost: host, uiHost: '', projectKey: 'key_test', defaults: '2026-01-30' });
    const arrivals = nextArrivals(3);
    identifyDevice('linux-abcde', { name: 'linux-abcde' }, client);
    registerProperties({ appVersion: '0.9.4', release: 'korvel@0.9.4', platform: 'linux' }, client);
    captureEvent('app_launched', {}, client);
    captureError(
      new Error('boom'),
      { context: 'Library Scan', error_level: 'warn', url: 'korvel://localhost/app' },
      client
    );
    await arrivals;
    const events = batches.flatMap((b) => (expect(b.api_key).toBe('key_test'), b.batch));
    expect(events.map((e) => e.event)).toEqual(['$identify', 'app_launched', '$exception']);
    expect(events[0].properties).toMatchObject({ distinct_id: 'linux-abcde', $set: { name: 'linux-abcde' } });
    expect(events[1].properties).toMatchObject({
      isTestMode: false,
      release: 'korvel@0.9.4',
      distinct_id: 'linux-abcde'
    });
    expect(events[2].properties).toMatchObject({
      $exception_message: 'boom',
      context: 'Library Scan',
      error_level: 'warn',
      url: 'korvel://localhost/app',
      // A DOM environment torn down in the same worker may leave no navigator behind.
      ua: typeof navigator === 'undefined' ? '' : navigator.userAgent
    });
  });

  test('without a host or key nothing is sent', () => {
    const fetchSpy = vi.spyOn(globalThis, 'fetch');
    expect(analytics.enabled).toBe(false);
    const off = createAnalyticsClient({ apiHost: '', uiHost: '', projectKey: 'k', defaults: '' });
    captureEvent('app_launched');
    captureEvent('app_launched', {}, off);
    captureError(new Error('x'), {}, off);
    expect(fetchSpy).not.toHaveBeenCalled();
    fetchSpy.mockRestore();
  });

  test('a failing client is only logged; a non-error report is refused', () => {
    const broken: AnalyticsClient = {
      enabled: true,
      identify() {},
      register() {},
      capture() {
        throw new Error('client down');
      },
      captureException: vi.fn()
    };
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => captureEvent('database_reset', {}, broken)).not.toThrow();
    expect(error).toHaveBeenCalledWith(expect.stringContaining('ANALYTICS'), {
      type: 'database_reset',
      error: 'client down'
    });
    expect(() => captureError('text' as never, {}, broken)).toThrow(
      new TypeError('captureException expects an Error instance')
    );
    expect(broken.captureException).not.toHaveBeenCalled();
    error.mockRestore();
  });
});
