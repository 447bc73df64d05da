// What the sync window tests share: whether the test runs in the namespace its runner made, the
// other computer's SMB share, and finding and playing a track of a library on the search page.
import { execFileSync } from 'node:child_process';
import { expect } from 'vitest';
import { Session, waitFor } from '../harness';
import { makeFolders } from '../../fixtures/audioLibrary';
import type { PeerNamespace } from '../../fixtures/upnp/namespace';
import { startSambaShare } from '../ingest/samba';

/** True when this process runs in the namespace run-sync-netns.sh made for it. */
export function inSyncNamespace(): boolean {
  const namespace = process.env.KORVEL_E2E_SYNC_NETNS;
  if (!namespace) return false;
  try {
    return execFileSync('ip', ['netns', 'identify', String(process.pid)], { encoding: 'utf8' }).trim() === namespace;
  } catch {
    return false;
  }
}

/**
 * The track titles the search page shows for a query: only those of reachable libraries, so a
 * share's tracks show once the window's own connectivity check (every few seconds) has found it.
 */
export async function searchTitles(s: Session, query: string, ms: number, log?: () => string): Promise<string[]> {
  await s.goto(`/app/search?q=${encodeURIComponent(query)}`);
  try {
    return await waitFor(
      `search results for ${query}`,
      () =>
        s.execute<string[] | null>(
          `const titles = [...document.querySelectorAll('[data-testid="track-title"]')].map((e) => e.textContent.trim());
           return titles.length ? titles.sort() : null;`
        ),
      ms
    );
  } catch (error) {
    // what the page showed instead (hidden hits of an unreachable library, an empty answer, none yet)
    const shown = await s
      .execute<string>(`return (document.querySelector('main') ?? document.body).innerText.slice(0, 600)`)
      .catch((e: unknown) => `(not read: ${String(e)})`);
    throw new Error(`${(error as Error).message}; the page shows: ${shown}${log ? `\nthe log ends:\n${log()}` : ''}`, {
      cause: error
    });
  }
}

/** Plays the first track the search page shows; answers the position once past one second. */
export async function playFoundTrack(s: Session, ms: number): Promise<number> {
  await waitFor(
    'the play button of the found track',
    () =>
      s.execute<boolean>(
        `const button = document.querySelector('[data-testid="track-card"] button[aria-label="Play"]');
         if (!button || button.disabled) return false;
         button.click();
         return true;`
      ),
    ms
  );
  const position = await waitFor(
    'the track to play',
    async () => {
      const answer = await s.invoke('get_position');
      const seconds = (answer.value as { position?: number } | undefined)?.position ?? 0;
      return answer.ok && seconds > 1 ? seconds : undefined;
    },
    ms
  );
  expect(await s.invoke('get_transport_info')).toMatchObject({ ok: true, value: { state: 'PLAYING' } });
  return position;
}

/** A Samba share on the other computer's side of the pair, holding one tagged 20 s track. */
export function startPeerShare(prefix: string, peer: PeerNamespace, password: string) {
  return startSambaShare(
    prefix,
    (music) =>
      makeFolders(music, [
        {
          path: 'Orla Finch/Saltmarsh Letters',
          tracks: [
            {
              file: '01 Tidewater Hymn.flac',
              seconds: 20,
              tags: {
                title: 'Tidewater Hymn',
                artist: 'Orla Finch',
                album_artist: 'Orla Finch',
                album: 'Saltmarsh Letters',
                track: '1/1'
              }
            }
          ]
        }
      ]),
    { netns: { name: peer.name, address: peer.ip }, password }
  );
}
