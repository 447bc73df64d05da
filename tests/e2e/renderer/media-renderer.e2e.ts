// An album of a media-server library played on gmediarender from the real window: the renderer
// starts, goes on to the next track by itself, answers the player bar's pause, resume, seek and
// volume; when it goes away it stops sounding and the local player goes on with the queue, and
// when it comes back it does not take the music from the local player by itself.
import { existsSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { RENDERER_FRAME_BYTES, RENDERER_RATE, type RendererReport } from '../../fixtures/upnp/gmediarender';
import { waitFor, type Session } from '../harness';
import { dragProgress } from '../mainRoad';
import { barTitle, openRendererRoad, shownRenderer, TITLES, TRACK_SECONDS, type RendererRoad } from './rendererRoad';

const isRoot = process.getuid?.() === 0;
let road: RendererRoad;
let s: Session;

beforeAll(async () => {
  if (!isRoot) return;
  road = await openRendererRoad();
  s = road.s;
});

afterAll(async () => {
  await road?.close();
});

/** Waits until the renderer's report passes `check`; answers that report. */
function rendererReports(what: string, check: (r: RendererReport) => boolean, ms = 20_000) {
  return waitFor(
    `the renderer: ${what}`,
    async () => {
      const report = await road.renderer.report();
      return check(report) ? report : undefined;
    },
    ms
  );
}

const toggleLabel = () =>
  s.execute<string>(
    "return document.querySelector('[data-testid=player-bar] [data-testid=transport-toggle]')?.getAttribute('aria-label')"
  );

const seconds = (relTime: string) => relTime.split(':').reduce((sum, part) => sum * 60 + Number(part), 0);

async function pressKeys(keys: string[]): Promise<void> {
  await s.execute('document.activeElement?.blur?.(); return true');
  const down = keys.map((value) => ({ type: 'keyDown', value }));
  const up = [...keys].reverse().map((value) => ({ type: 'keyUp', value }));
  await s.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [...down, ...up] }] });
  await s.call('DELETE', '/actions');
}

/** The local player's output: SDL's disk driver writes it in real time, silence included. */
const localOutput = () => join(road.scratch, 'local.raw');
const localBytes = () => (existsSync(localOutput()) ? statSync(localOutput()).size : 0);
/** Whether the local output holds sound (a sample that is not zero) from byte `from` on. */
function localSoundFrom(from: number): boolean {
  if (!existsSync(localOutput())) return false;
  const bytes = readFileSync(localOutput()).subarray(from);
  return bytes.some((byte) => byte !== 0);
}

const storedQueueItems = () =>
  s.execute<{ title?: string; href?: string }[]>("return JSON.parse(localStorage.getItem('queue') ?? '[]')");
const storedQueue = async () => (await storedQueueItems()).map((item) => item.title);

describe.runIf(isRoot)('an album on a MediaRenderer', () => {
  test('plays track after track on the renderer and answers the player bar', async () => {
    const firstPlayed = road.renderer.playedBytes();
    await s.click('[data-testid=album-play]');
    const started = await rendererReports('playing', (r) => r.state === 'PLAYING' && r.trackUri !== '');
    expect(decodeURIComponent(started.trackUri)).toMatch(/^http:\/\/192\.168\.\d+\.2:8200\/MediaItems\//);
    await waitFor('the player bar', async () => ((await barTitle(s)) === TITLES[0] ? true : undefined), 20_000);
    const firstUri = started.trackUri;

    // the renderer moves on by itself at the end of the track, and the bar follows it
    const second = await rendererReports(
      'the next track',
      (r) => r.state === 'PLAYING' && r.trackUri !== firstUri && r.trackUri !== '',
      30_000
    );
    await waitFor(
      'the bar on the second track',
      async () => ((await barTitle(s)) === TITLES[1] ? true : undefined),
      20_000
    );
    // the first track went through the sink whole, in real time
    const playedSeconds = (road.renderer.playedBytes() - firstPlayed) / RENDERER_FRAME_BYTES / RENDERER_RATE;
    expect(playedSeconds).toBeGreaterThan(TRACK_SECONDS * 0.8);

    // pause and resume from the player bar
    await waitFor('the controls', async () => ((await toggleLabel()) === 'Pause' ? true : undefined));
    await s.click('[data-testid=player-bar] [data-testid=transport-toggle]');
    await rendererReports('paused', (r) => r.state === 'PAUSED_PLAYBACK');
    await waitFor('the Play button', async () => ((await toggleLabel()) === 'Play' ? true : undefined));
    await new Promise((done) => setTimeout(done, 500));
    await s.click('[data-testid=player-bar] [data-testid=transport-toggle]');
    await rendererReports('playing again', (r) => r.state === 'PLAYING' && r.trackUri === second.trackUri);

    // a press at 80 % of the bar seeks the renderer there
    await dragProgress(s, '[data-testid=player-bar] [data-testid=progress-bar]', 0.8, 0.8, 0);
    await rendererReports(
      'the seek',
      (r) => r.trackUri === second.trackUri && seconds(r.relTime) >= TRACK_SECONDS * 0.6
    );

    // Alt and minus lowers the renderer's volume by two steps, and the overlay shows its answer
    const before = (await road.renderer.report()).volume;
    await pressKeys(['\uE00A', '-']);
    await rendererReports('the volume', (r) => r.volume === before - 2);
    await waitFor('the overlay', async () =>
      (await s.text('[data-testid=volume-overlay]'))?.includes(`${before - 2}%`) ? true : undefined
    );
  });

  test('one output at a time: the renderer that goes stops sounding, the music goes on here, and its return does not take it back', async () => {
    // The previous test's album plays out first. gmediarender can deadlock when a new address
    // and Play reach it just as the track it plays is about to finish (its stream thread then
    // waits for the transport lock that the command holds), and it also reports the old
    // position for a moment after a new address: from a stopped renderer neither can happen.
    await rendererReports('the previous album over', (r) => r.state === 'STOPPED', 60_000);
    await waitFor('the window stopped', async () => ((await toggleLabel()) === 'Play' ? true : undefined));
    // the album from its start on the renderer, and the window seeing it play
    await s.click('[data-testid=album-play]');
    const firstHref = await waitFor('the new queue', async () => (await storedQueueItems())[0]?.href);
    await rendererReports(
      'the first track playing',
      (r) => r.state === 'PLAYING' && decodeURIComponent(r.trackUri) === firstHref && seconds(r.relTime) >= 1
    );
    await waitFor('the window playing', async () => ((await toggleLabel()) === 'Pause' ? true : undefined));
    const queue = await storedQueue();
    expect(queue).toEqual(TITLES);
    const localBefore = localSoundFrom(0);
    expect(localBefore).toBe(false); // nothing sounded here while the renderer played
    await road.renderer.kill();
    const killedAt = road.renderer.playedBytes();
    await waitFor('the fallback', async () => ((await shownRenderer(s)) === 'Local player' ? true : undefined), 15_000);
    await waitFor('the notice', async () =>
      (await s.text('[data-testid=player-bar] [data-testid=player-notice]')) ===
      `Renderer ${road.renderer.friendlyName} is gone; playing here`
        ? true
        : undefined
    );
    expect(await storedQueue()).toEqual(queue);
    expect(TITLES).toContain(await barTitle(s));
    await waitFor('the music here', async () => localSoundFrom(0) || undefined, 20_000);

    // the album again from its start, here, long enough to outlast the renderer's return
    await s.click('[data-testid=album-play]');
    await waitFor('the first track here', async () => ((await barTitle(s)) === TITLES[0] ? true : undefined), 20_000);
    const mark = localBytes();
    await road.renderer.start();
    await waitFor(
      'the renderer marked available',
      async () =>
        s.execute<boolean>(
          "return JSON.parse(localStorage.getItem('upnp-services') ?? '{}').renderers?.some((r) => r.href === arguments[0] && r.available) === true",
          road.renderer.descriptionUrl
        ),
      20_000
    );
    // the local player goes on; the renderer stays silent and is not in use
    expect(await shownRenderer(s)).toBe('Local player');
    expect((await road.renderer.report()).state).not.toBe('PLAYING');
    expect(road.renderer.playedBytes()).toBe(killedAt);
    expect(localSoundFrom(mark)).toBe(true);
    expect(await storedQueue()).toEqual(queue);
  });
});
