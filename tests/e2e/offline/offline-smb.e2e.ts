// Offline copies in the real window, from both kinds of network library at once: an album of a
// Samba server of the test's own (through the SMB proxy) and one of a MiniDLNA in a network
// namespace of the test's own. The album toggle shows the progress track by track, the download
// queue outlives a restart while MiniDLNA is held mid-album (its link is throttled, so the first
// track is still on its way), the downloads page lists both albums, and both play from their
// copies once their servers are stopped. Runs inside the namespace that ingest/run-smb-e2e.sh
// makes (the SMB proxy announces a local-network address); MiniDLNA needs root.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { endWindow, Profile, Session, waitFor } from '../harness';
import { startSambaShare, startSmbSession, type Samba, SMB_PASSWORD, SMB_USER } from '../ingest/samba';
import { reloadInterface } from '../availability/page';
import { hasLanAddress } from '../network';
import { makeFolders, type FolderSpec } from '../../fixtures/audioLibrary';
import { startMiniDlna, type MiniDlna } from '../../fixtures/upnp/miniDlna';
import { buildOfflineBundle } from './bundle';

const isRoot = process.getuid?.() === 0;
const runs = hasLanAddress && isRoot;
// the interface's 5-second availability loop, the check and the page's update (waits stretch it further)
const CHANGE_MS = 30_000;
// a throttled first track takes at least this long, far longer than the steps taken meanwhile
const HELD_SECONDS = 600;

const SMB_TITLE = 'Shared Album';
const DLNA_TITLE = 'Served Album';

const album = (title: string, firstSeconds: number): FolderSpec[] => [
  {
    path: `Tone Band/${title}`,
    tracks: [firstSeconds, 2, 2].map((seconds, i) => ({
      file: `0${i + 1} Tone.flac`,
      seconds,
      tags: {
        title: `${title} ${i + 1}`,
        artist: 'Tone Band',
        album_artist: 'Tone Band',
        album: title,
        track: `${i + 1}/3`
      }
    }))
  }
];

let scratch: string;
let smbScratch: string;
let samba: Samba;
let server: MiniDlna;
let profile: Profile;
let s: Session;
let options: Parameters<typeof startSmbSession>[1];
let smb: { albumId: string; trackIds: string[] };
let dlna: { albumId: string; trackIds: string[] };
let firstDlnaTrackBytes: number;

const offline = <T>(name: string, ...args: unknown[]) => s.callPage<T>('korvelOffline', name, ...args);
const trackFile = (trackId: string) => join(profile.localData, 'tracks', trackId);

/** The toggle of the open page: its state and whether it takes clicks. */
function toggle(): Promise<{ state: string; disabled: boolean } | null> {
  return s.execute(
    `const b = document.querySelector('[data-testid=album-download-toggle]');
     return b ? { state: b.dataset.state, disabled: b.disabled } : null;`
  );
}

async function waitToggle(state: string, enabled = true): Promise<void> {
  let last: unknown;
  await waitFor(
    `the toggle to read ${state}${enabled ? ' and take clicks' : ''}`,
    async () => {
      const t = (last = await toggle());
      return t?.state === state && (!enabled || !t.disabled) ? true : undefined;
    },
    CHANGE_MS
  ).catch((error: Error) => {
    throw new Error(`${error.message} (it reads ${JSON.stringify(last)})`, { cause: error });
  });
}

/** Records every look of the toggle from now on: its state, and in `active` its percentage. */
function watchToggle(): Promise<unknown> {
  return s.execute(`
    window.__toggleLooks = [];
    const look = () => {
      const b = document.querySelector('[data-testid=album-download-toggle]');
      if (!b) return;
      const text = b.dataset.state === 'active' ? b.dataset.state + ' ' + b.textContent.trim() : b.dataset.state;
      if (window.__toggleLooks.at(-1) !== text) window.__toggleLooks.push(text);
    };
    new MutationObserver(look).observe(document.querySelector('[data-testid=album-page]'),
      { subtree: true, childList: true, attributes: true, characterData: true });
    look();
    return true;`);
}

const toggleLooks = () => s.execute<string[]>('return window.__toggleLooks');

async function openAlbum(albumId: string): Promise<void> {
  await s.goto(`/app/album/${albumId}`);
  await waitFor('the album page', async () => (await toggle()) ?? undefined, CHANGE_MS);
}

/** The cards of the downloads page: title, artist and percentage. */
function cards(): Promise<string[]> {
  return s.execute(
    `return [...document.querySelectorAll('[data-testid=download-card]')].map((c) =>
       ['download-title', 'download-artist', 'download-percent']
         .map((id) => c.querySelector('[data-testid=' + id + ']').textContent.trim()).join(' | '));`
  );
}

/**
 * Slows what MiniDLNA sends to `rateKbit`, except small packets (under 1 KiB: handshakes,
 * acknowledgements, the answers to the interface's availability checks), so the library stays
 * reachable while a track crawls.
 */
function throttleMiniDlna(rateKbit: number): void {
  const tc = (...args: string[]) => execFileSync('ip', server.namespace.exec('tc', ...args), { stdio: 'pipe' });
  const dev = server.namespace.peerSide;
  try {
    tc('qdisc', 'replace', 'dev', dev, 'root', 'handle', '1:', 'htb', 'default', '20');
    tc('class', 'add', 'dev', dev, 'parent', '1:', 'classid', '1:10', 'htb', 'rate', '1gbit');
    tc('class', 'add', 'dev', dev, 'parent', '1:', 'classid', '1:20', 'htb', 'rate', `${rateKbit}kbit`, 'burst', '2k');
    // IPv4 total length below 1024: the top six bits of the length field are zero
    tc(
      'filter',
      'add',
      'dev',
      dev,
      'parent',
      '1:',
      'protocol',
      'ip',
      'prio',
      '1',
      'u32',
      'match',
      'u16',
      '0x0000',
      '0xfc00',
      'at',
      '2',
      'flowid',
      '1:10'
    );
  } catch (error) {
    throw new Error(`throttling needs the kernel's htb queue and u32 filter: ${String(error)}`, { cause: error });
  }
}
function releaseMiniDlna(): void {
  execFileSync('ip', server.namespace.exec('tc', 'qdisc', 'del', 'dev', server.namespace.peerSide, 'root'));
}

let bundle: Promise<string> | undefined;
/** Puts the page entry into the open page (again after each load of the interface). */
async function addBundle(): Promise<void> {
  await s.addBundle(await (bundle ??= buildOfflineBundle()));
}

async function startWindow(): Promise<void> {
  s = await startSmbSession(profile, options);
  await addBundle();
}

/** Plays the open album page and waits until the local player has passed half a second. */
async function playOpenAlbum(): Promise<void> {
  await s.click('[data-testid=album-play]');
  try {
    await waitFor(
      'the album to play',
      async () => {
        const answer = await s.invoke('get_position');
        return answer.ok && ((answer.value as { position?: number }).position ?? 0) > 0.5 ? true : undefined;
      },
      CHANGE_MS
    );
  } finally {
    await s.invoke('stop');
  }
}

beforeAll(async () => {
  if (!runs) return;
  scratch = mkdtempSync(join(tmpdir(), 'korvel-offline-'));
  makeFolders(join(scratch, 'served'), album(DLNA_TITLE, 60));
  firstDlnaTrackBytes = statSync(join(scratch, 'served/Tone Band', DLNA_TITLE, '01 Tone.flac')).size;
  server = await startMiniDlna(join(scratch, 'served'), 3);
  ({ scratch: smbScratch, samba } = await startSambaShare('korvel-offline-smb-', (music) =>
    makeFolders(music, album(SMB_TITLE, 2))
  ));
  const answers = join(scratch, 'dialog-answers.json');
  writeFileSync(answers, JSON.stringify(['Yes']));
  options = {
    secretService: true,
    env: { SDL_AUDIODRIVER: 'disk', SDL_DISKAUDIOFILE: join(scratch, 'output.raw'), KORVEL_DIALOG_ANSWERS: answers }
  };
  profile = new Profile();
  await startWindow();
  await s.callPage('korvelIngest', 'reset');
  const share = {
    libraryId: 'smb-offline',
    type: 'smb',
    enabled: true,
    friendlyName: 'Share',
    host: '127.0.0.1',
    port: samba.port,
    share: 'music',
    username: SMB_USER,
    password: SMB_PASSWORD
  };
  // stored with its password in protected storage, so the restarted window reaches it too
  await s.callPage('korvelAvailability', 'addLibrary', share);
  await s.callPage('korvelIngest', 'addSmbLibrary', share);
  await s.callPage('korvelIngest', 'scanAndIngest', 'smb-offline');
  const { libraryId } = await s.callPage<{ libraryId: string }>('korvelIngest', 'addDlnaLibrary', server.ip);
  await s.callPage('korvelIngest', 'scanAndIngest', libraryId);
  smb = await offline('album', SMB_TITLE);
  dlna = await offline('album', DLNA_TITLE);
  // the interface's own modules pick the stored libraries up at their next start
  await reloadInterface(s);
  await addBundle();
});

afterAll(async () => {
  samba?.stop();
  await server?.close();
  await endWindow(s, profile, scratch, smbScratch);
});

describe.runIf(runs)('offline copies in the window', () => {
  test('an SMB album downloads with its progress shown track by track, and its copy can be removed', async () => {
    await openAlbum(smb.albumId);
    await waitToggle('no');
    await watchToggle();
    await s.click('[data-testid=album-download-toggle]');
    await waitToggle('yes');
    // the album row reaches the toggle through a live query, which may answer just after the
    // entry has left the queue: a passing "no" may come before the check
    const looks = await toggleLooks();
    expect(looks.slice(0, 5)).toEqual(['no', 'queue', 'active 33%', 'active 67%', 'queue']);
    expect(looks.at(-1)).toBe('yes');
    for (const trackId of smb.trackIds) expect(existsSync(trackFile(trackId))).toBe(true);
    expect(await offline('rows')).toEqual([`album:${smb.albumId}`, ...smb.trackIds.map((id) => `track:${id}`)].sort());

    // the question is answered Yes
    await s.click('[data-testid=album-download-toggle]');
    await waitToggle('no');
    expect(readdirSync(join(profile.localData, 'tracks'))).toEqual([]);
    expect(await offline('rows')).toEqual([]);
  });

  test('the queue outlives a restart while MiniDLNA holds the first track; the downloads page lists both albums', async () => {
    throttleMiniDlna(Math.max(8, Math.floor((firstDlnaTrackBytes * 8) / HELD_SECONDS / 1000)));
    await openAlbum(dlna.albumId);
    await waitToggle('no');
    await s.click('[data-testid=album-download-toggle]');
    await waitToggle('queue', false);
    await openAlbum(smb.albumId);
    await waitToggle('no');
    await s.click('[data-testid=album-download-toggle]');
    await waitToggle('queue');

    // the top bar's indicator leads to the page
    await s.click('a[href="/app/download"]');
    const both = [`${DLNA_TITLE} | Tone Band | 0%`, `${SMB_TITLE} | Tone Band | 0%`];
    await waitFor('both albums listed', async () => ((await cards()).join() === both.join() ? true : undefined));
    await waitFor('the stored queue', async () => {
      const stored = await s.execute<string | null>("return localStorage.getItem('downloadQueue')");
      const ids = stored ? (JSON.parse(stored) as { albumId: string }[]).map((e) => e.albumId) : [];
      return ids.join() === [dlna.albumId, smb.albumId].join() ? true : undefined;
    });

    console.info('OFFLINE E2E | restart with the queue stored');
    await s.close();
    // the cut-off first track was never taken for a copy
    expect(existsSync(trackFile(dlna.trackIds[0]))).toBe(false);
    await startWindow();
    await s.goto('/app/download');
    await waitFor(
      'both albums listed again',
      async () => ((await cards()).join() === both.join() ? true : undefined),
      CHANGE_MS
    );

    console.info('OFFLINE E2E | both listed after the restart');
    await openAlbum(dlna.albumId);
    await watchToggle();
    releaseMiniDlna();
    await waitToggle('yes', false);
    const looks = await toggleLooks();
    expect(looks.slice(0, 4)).toEqual(['queue', 'active 33%', 'active 67%', 'queue']);
    expect(looks.at(-1)).toBe('yes');
    await openAlbum(smb.albumId);
    await waitToggle('yes');
    await s.goto('/app/download');
    await waitFor(
      'an empty downloads page',
      async () =>
        (await s.execute<boolean>(
          "return !document.querySelector('[data-testid=download-card]') && !!document.querySelector('[data-testid=downloads-empty]')"
        )) || undefined
    );
    expect(await s.execute('return !!document.querySelector(\'a[href="/app/download"]\')')).toBe(false);
    for (const trackId of [...dlna.trackIds, ...smb.trackIds]) expect(existsSync(trackFile(trackId))).toBe(true);
  });

  test('both albums play from their copies with MiniDLNA and smbd stopped', async () => {
    await server.stop();
    samba.stop();
    // the page entry again, in case the interface was loaded anew since
    await addBundle();
    const resolved = await s.callPage<{ trackId: string; href: string }[]>('korvelAvailability', 'resolveAll');
    expect(resolved.map((t) => t.href).sort()).toEqual(
      [...dlna.trackIds, ...smb.trackIds].map((id) => `file://${trackFile(id)}`).sort()
    );
    for (const { albumId } of [dlna, smb]) {
      await openAlbum(albumId);
      // the library is seen to be away; the copy can still be removed, and plays
      await waitFor(
        'the library to be away',
        async () =>
          (await s.execute<boolean>("return !!document.querySelector('[data-testid=album-library-offline]')")) ||
          undefined,
        CHANGE_MS
      );
      await waitToggle('yes');
      await playOpenAlbum();
    }
  });
});
