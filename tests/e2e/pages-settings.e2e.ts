// The settings, welcome and chat pages in the real window: the language switch reaches the dock
// at once and outlives a restart, the theme picker sets the document's theme, a number field
// clamps what it stores, the endpoint key lives in the Secret Service, the desktop welcome shows
// its cards, the chat shows the native refusal, and the network search page's states. The search sends a multicast datagram, so its tests run only inside the network
// namespace that pages/run-welcome-netns.sh creates (see welcomeNetwork.ts).
import { describe, expect, test } from 'vitest';
import { Profile, profilePerTest, Session, waitFor } from './harness';
import { inWelcomeNamespace, setDefaultRoute } from './pages/welcomeNetwork';
import { startMediaServer } from './mediaServer';
import { rmSync } from 'node:fs';

const profile = profilePerTest();

const testId = (id: string) => `[data-testid="${id}"]`;
const dockText = async (s: Session, key: string) =>
  (await s.text(`${testId('dock-wide')} ${testId(`dock-${key}`)}`))?.trim();
const theme = (s: Session) => s.execute<string>('return document.documentElement.dataset.theme');
const storedFeatures = (s: Session) =>
  s.execute<{ playbackHistory: Record<string, unknown> }>(`return JSON.parse(localStorage.getItem('features'))`);

async function startOn(
  p: Profile,
  path: string,
  mark: string,
  options: Parameters<typeof Session.start>[1] = {}
): Promise<Session> {
  const s = await Session.start(p, options);
  await waitFor('the first page', async () =>
    (await s.execute<string>('return location.pathname')).startsWith('/app/welcome') ? true : undefined
  );
  await s.goto(path);
  await s.waitText(testId(mark));
  return s;
}

/** A full page load of `address` (the boot runs again); the old page's mark ends the wait. */
async function load(s: Session, address: string, ready: string): Promise<void> {
  await s.execute('window.__leaving = true; location.assign(arguments[0])', address);
  await waitFor(`${address} loaded`, async () =>
    (await s.execute<boolean>(`return !window.__leaving && !!(${ready})`)) ? true : undefined
  );
}

/** Replaces a field's text by keystrokes and commits it by moving the focus away. */
async function enter(s: Session, field: string, text: string): Promise<void> {
  await s.execute('document.querySelector(arguments[0]).select()', testId(field));
  await s.type(testId(field), text);
  await s.click('h1');
}

describe('settings pages', () => {
  test('Italiano switches the dock at once and the next start stays Italian', async () => {
    const p = profile();
    let s = await startOn(p, '/app/settings', 'settings-page');
    try {
      expect(await dockText(s, 'settings')).toBe('Settings');
      expect(
        await s.execute(
          `return document.querySelector('${testId('output-local-renderer')}').getAttribute('aria-pressed')`
        )
      ).toBe('true');
      await s.click(`${testId('language-select')} option[value="it"]`);
      await waitFor('Italian dock', async () =>
        (await dockText(s, 'settings')) === 'Impostazioni' ? true : undefined
      );
      expect(await dockText(s, 'browse')).toBe('Sfoglia');
      expect(await s.text('h1')).toBe('Impostazioni');
      expect(await s.execute('return localStorage.getItem("locale")')).toBe('it');
    } finally {
      await s.close();
    }
    s = await Session.start(p);
    try {
      await waitFor('Italian dock after the restart', async () =>
        (await dockText(s, 'settings')) === 'Impostazioni' ? true : undefined
      );
      expect(await dockText(s, 'history')).toBe('Cronologia');
    } finally {
      await s.close();
    }
  });

  test('the theme picker sets the document theme; screenshots of both sides', async () => {
    const s = await startOn(profile(), '/app/settings', 'theme-picker');
    try {
      expect(await theme(s)).toBe('bumblebee');
      await s.click(testId('theme-mode-dark'));
      await waitFor('the dark theme', async () => ((await theme(s)) === 'night' ? true : undefined));
      expect(await s.execute<boolean>(`return !document.querySelector('${testId('theme-grid-light')}')`)).toBe(true);
      await s.click(testId('theme-dim'));
      await waitFor('dim', async () => ((await theme(s)) === 'dim' ? true : undefined));
      expect(await s.execute('return localStorage.getItem("theme-fav-dark")')).toBe('dim');
      await s.click(testId('theme-mode-dark')); // the picker keeps its place; settle before the picture
      await s.screenshot('settings-dark');
      await s.click(testId('theme-mode-light'));
      await waitFor('the light theme', async () => ((await theme(s)) === 'bumblebee' ? true : undefined));
      expect(await s.execute('return localStorage.getItem("theme-mode")')).toBe('light');
      await s.screenshot('settings-light');
    } finally {
      await s.close();
    }
  });

  test('number fields store their clamped value on commit; #output scrolls into view', async () => {
    const p = profile();
    const s = await startOn(p, '/app/settings/advanced', 'history-threshold');
    try {
      await enter(s, 'history-threshold', '150');
      await waitFor('the clamped threshold', async () =>
        (await storedFeatures(s))?.playbackHistory.threshold === 100 ? true : undefined
      );
      expect(await s.execute(`return document.querySelector('${testId('history-threshold')}').value`)).toBe('100');
      await enter(s, 'history-max-entries', '50');
      await waitFor('the clamped maximum', async () =>
        (await storedFeatures(s))?.playbackHistory.maxEntries === 100 ? true : undefined
      );
      expect(await s.execute(`return document.querySelector('${testId('page-back')}').getAttribute('href')`)).toBe(
        '/app'
      );

      // a low window, so the page scrolls; the output section lies under the header, so only a
      // scroll brings its top to the top of the page's scrolling area
      await s.setRect({ width: 900, height: 400 });
      const scrolled = () =>
        s.execute<number>(`return document.querySelector('${testId('main-page-content')}')?.scrollTop ?? -1`);
      await s.goto('/app/settings');
      await s.waitText(testId('settings-page'));
      expect(await scrolled()).toBe(0);
      await s.goto('/app/settings/advanced');
      await load(s, '/app/settings#output', 'document.getElementById("output")');
      await waitFor('the output section scrolled to', async () => ((await scrolled()) > 0 ? true : undefined));
    } finally {
      await s.close();
    }
  });
});

describe('endpoint settings', () => {
  test('the key goes to the Secret Service, not web storage, and is read back masked', async () => {
    const s = await startOn(profile(), '/app/settings/advanced', 'llm-settings', { secretService: true });
    try {
      await waitFor('the loaded fields', async () =>
        (await s.execute<boolean>(`return !document.querySelector('${testId('llm-apiKey')}').disabled`))
          ? true
          : undefined
      );
      await enter(s, 'llm-apiUrl', 'http://127.0.0.1:9/v1');
      await enter(s, 'llm-apiKey', 'sk-test-4711');
      await waitFor('the record', async () =>
        (await s.execute<string | null>('return localStorage.getItem("llm")'))?.includes('127.0.0.1') ? true : undefined
      );
      await waitFor('the stored key', async () => {
        const answer = await s.invoke('plugin:secret|load', { service: 'korvel', key: 'llm-api-key' });
        return answer.ok && answer.value === 'sk-test-4711' ? true : undefined;
      });
      expect(JSON.parse(await s.execute<string>('return localStorage.getItem("llm")'))).toEqual({
        apiUrl: 'http://127.0.0.1:9/v1',
        model: ''
      });
      await load(s, '/app/settings/advanced', `document.querySelector('${testId('llm-apiKey')}')`);
      const field = () =>
        s.execute<{ value: string; type: string }>(
          `const e = document.querySelector('${testId('llm-apiKey')}'); return { value: e.value, type: e.type };`
        );
      await waitFor('the key read back', async () => ((await field()).value === 'sk-test-4711' ? true : undefined));
      expect((await field()).type).toBe('password');
    } finally {
      await s.close();
    }
  });
});

describe('welcome and chat pages', () => {
  test('a first start greets on the desktop welcome with the four creation cards', async () => {
    const s = await Session.start(profile());
    try {
      expect(await s.waitText(testId('welcome-title'))).toBe('Hello, Collector');
      const cards = await s.execute<string[]>(
        `return [...document.querySelectorAll('${testId('library-creation-buttons')} a')].map((a) => a.getAttribute('href'))`
      );
      expect(cards).toEqual([
        '/app/welcome/ssdp',
        '/app/library/new/files',
        '/app/library/new/dlna',
        '/app/library/new/smb'
      ]);
      expect(await s.text(testId('welcome-body'))).toBe('Welcome to Korvel. Start by adding a music library below.');
    } finally {
      await s.close();
    }
  });

  test('a question ends in the native refusal after "Error:"', async () => {
    const s = await Session.start(profile());
    try {
      await s.goto('/chat');
      await s.waitText(testId('chat-empty'));
      expect(await s.execute<boolean>(`return document.querySelector('${testId('chat-send')}').disabled`)).toBe(true);
      await s.type(testId('chat-input'), 'Which albums are from 1999?');
      await s.click(testId('chat-send'));
      expect(await s.waitText(testId('chat-answer'))).toBe('Error: AI functionality is not enabled in this build.');
      expect(await s.execute(`return document.querySelector('${testId('chat-input')}').value`)).toBe(
        'Which albums are from 1999?'
      );
      expect(await s.execute<boolean>(`return !document.querySelector('${testId('dock-wide')}')`)).toBe(true);
    } finally {
      await s.close();
    }
  });
});

describe.runIf(inWelcomeNamespace())('welcome network search', () => {
  const state = (s: Session) =>
    s.execute<string>(`return document.querySelector('${testId('welcome-ssdp')}')?.dataset.state ?? null`);
  const waitState = (s: Session, expected: string, ms = 20_000) =>
    waitFor(`state ${expected}`, async () => ((await state(s)) === expected ? true : undefined), ms);

  test('offline: no search; with two folder libraries the found state counts them', async () => {
    setDefaultRoute(undefined);
    const s = await Session.start(profile());
    try {
      expect(await s.execute('return navigator.onLine')).toBe(false);
      await s.waitText(testId('welcome-title'));
      await s.click(testId('create-scan-network'));
      await waitState(s, 'offline', 3000);
      expect(await s.text(testId('ssdp-offline-title'))).toBe('Device is offline');
      expect(await s.execute(`return document.querySelector('${testId('ssdp-help-link')}').rel`)).toBe(
        'external noopener noreferrer'
      );
      await s.execute(
        `for (const id of ['f1', 'f2']) localStorage.setItem('library:' + id, JSON.stringify({ libraryId: id, type: 'filesystem', enabled: false, rootPath: '/nowhere/' + id }))`
      );
      await load(s, '/app/welcome/ssdp', `document.querySelector('${testId('welcome-ssdp')}')`);
      await waitState(s, 'found', 3000);
      expect(await s.text(testId('ssdp-found-title'))).toBe('Network libraries found: 2');
    } finally {
      await s.close();
    }
  });

  test('online without any server: searching, then not found', async () => {
    setDefaultRoute('silent');
    const s = await Session.start(profile());
    try {
      await waitFor('online', async () => ((await s.execute<boolean>('return navigator.onLine')) ? true : undefined));
      await s.goto('/app/welcome/ssdp');
      expect(await s.waitText(testId('scanning-state'))).toContain('Discovering network libraries');
      await waitState(s, 'not-found');
      expect(await s.text(testId('ssdp-not-found-title'))).toBe('No libraries found');
    } finally {
      await s.close();
      setDefaultRoute(undefined);
    }
  });

  test('a MiniDLNA on the home network is found and registered as a library', async () => {
    const { media, server } = await startMediaServer('korvel-welcome-ssdp-');
    setDefaultRoute(server.ip);
    const s = await Session.start(profile());
    try {
      await waitFor('online', async () => ((await s.execute<boolean>('return navigator.onLine')) ? true : undefined));
      await s.goto('/app/welcome/ssdp');
      await waitState(s, 'found');
      expect(await s.text(testId('ssdp-found-title'))).toBe('Network libraries found: 1');
      const library = await s.execute<Record<string, unknown>>(
        `return JSON.parse(localStorage.getItem(arguments[0]))`,
        `library:${server.udn}`
      );
      expect(library).toMatchObject({
        libraryId: server.udn,
        type: 'dlna',
        href: server.descriptionUrl,
        ip: server.ip,
        friendlyName: 'Korvel Test Server'
      });
    } finally {
      await s.close();
      setDefaultRoute(undefined);
      await server.close();
      rmSync(media, { recursive: true, force: true });
    }
  });
});
