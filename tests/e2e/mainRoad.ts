// The main road in the real window, shared by the folder and the SMB variant: a library of
// generated tone tracks is added through its add page, the album is played from its page, and
// what SDL's disk driver writes is compared with the album signal while the player bar, the queue
// page, the space bar, a drag on the progress bar and the history page are exercised.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect } from 'vitest';
import { Profile, Session, WAIT_SCALE, root, waitFor } from './harness';
import { clickShown } from './libraryPages';
import {
  Capture,
  FADE_SPAN,
  RATE,
  cpuSeconds,
  explain,
  makeToneAlbum,
  median,
  onlyFadesUnexplained,
  type Piece,
  type ToneAlbum
} from './mainRoadAudio';

/**
 * Three tracks: a long first one for the pause, the seek and the history threshold, then two that
 * together last longer than one history tick, so that a tick sees one of them and judges the first.
 */
export function makeMainRoadAlbum(folder: string): ToneAlbum {
  return makeToneAlbum(folder, [
    { title: 'First Light', frequency: 440, seconds: 30 },
    { title: 'Second Wind', frequency: 660, seconds: 6 },
    { title: 'Third Time', frequency: 880, seconds: 6 }
  ]);
}

/** The environment that sends Korvel's output to `capture` in real time. */
export const diskAudioEnv = (capture: Capture) => ({ SDL_AUDIODRIVER: 'disk', SDL_DISKAUDIOFILE: capture.file });

/** A window whose output goes to `capture` and whose folder picker answers `music`. */
export async function startWithFolderPicker(
  scratch: string,
  music: string,
  capture: Capture
): Promise<{ profile: Profile; s: Session }> {
  const answers = join(scratch, 'dialog-answers.json');
  writeFileSync(answers, JSON.stringify([music]));
  const profile = new Profile();
  const s = await Session.start(profile, { env: { ...diskAudioEnv(capture), KORVEL_DIALOG_ANSWERS: answers } });
  return { profile, s };
}

/** Adds `music` as a folder library through its add page (the picker answers it). */
export async function addPickedFolder(s: Session, music: string): Promise<void> {
  await s.goto('/app/library/new/files');
  await clickShown(s, '[data-testid=choose-folder]', 30_000);
  await waitFor('the chosen folder', async () =>
    (await s.text('[data-testid=chosen-folder]')) === music ? true : undefined
  );
  await s.click('[data-testid=add-library-submit]');
}

async function pressSpace(s: Session): Promise<void> {
  // keys go to the page, not to the button that kept the focus
  await s.execute('document.activeElement?.blur?.(); return true');
  await s.call('POST', '/actions', {
    actions: [
      {
        type: 'key',
        id: 'keyboard',
        actions: [
          { type: 'keyDown', value: ' ' },
          { type: 'keyUp', value: ' ' }
        ]
      }
    ]
  });
  await s.call('DELETE', '/actions');
}

/** Presses on the bar at `from` (a fraction of its width), holds, then drops at `to`; answers the dropped fraction. */
export async function dragProgress(
  s: Session,
  selector: string,
  from: number,
  to: number,
  holdMs: number
): Promise<number> {
  const bar = await s.execute<{ left: number; top: number; width: number; height: number }>(
    'return document.querySelector(arguments[0]).getBoundingClientRect().toJSON()',
    selector
  );
  const x = (fraction: number) => Math.round(bar.left + fraction * bar.width);
  const y = Math.round(bar.top + bar.height / 2);
  await s.call('POST', '/actions', {
    actions: [
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', duration: 0, origin: 'viewport', x: x(from), y },
          { type: 'pointerDown', button: 0 },
          { type: 'pause', duration: holdMs },
          { type: 'pointerMove', duration: 0, origin: 'viewport', x: x(to), y },
          { type: 'pointerUp', button: 0 }
        ]
      }
    ]
  });
  await s.call('DELETE', '/actions');
  return (x(to) - bar.left) / bar.width;
}

/** The records of one IndexedDB table of the interface's database. */
export function readTable<T>(s: Session, table: string): Promise<T[]> {
  return s.executeAsync<T[]>(
    `const [table, done] = arguments;
     const open = indexedDB.open('korvel');
     open.onerror = () => done([]);
     open.onsuccess = () => {
       const db = open.result;
       if (!db.objectStoreNames.contains(table)) { db.close(); return done([]); }
       const all = db.transaction(table).objectStore(table).getAll();
       all.onsuccess = () => { db.close(); done(all.result); };
       all.onerror = () => { db.close(); done([]); };
     };`,
    table
  );
}

/** After an add page's scan: continue to the library page and wait until the album is stored with its tracks. */
export async function finishAddingLibrary(s: Session, album: ToneAlbum): Promise<string> {
  await waitFor(
    'the scan of the new library',
    async () =>
      (await s.text('[data-testid=add-library-continue]')) ?? (await s.text('[data-testid=add-library-error]')),
    60_000
  );
  expect(await s.text('[data-testid=add-library-error]')).toBeNull();
  await clickShown(s, '[data-testid=add-library-continue]', 30_000);
  return waitFor(
    'the album to be ingested',
    async () => {
      const albums = await readTable<{ albumId: string; title: string }>(s, 'albums');
      const made = albums.find((a) => a.title === album.album);
      if (!made) return undefined;
      const tracks = await readTable<{ albumId: string }>(s, 'tracks');
      return tracks.filter((t) => t.albumId === made.albumId).length === album.tracks.length ? made.albumId : undefined;
    },
    90_000
  );
}

const barTitle = (s: Session) => s.text('[data-testid=player-bar] [data-testid=now-playing-track]');
const markedRow = (s: Session) => s.text('[data-testid=queue-page] li.border-primary [data-testid=track-title]');
const seconds = (frames: number) => frames / RATE;

async function openAlbum(s: Session, albumId: string): Promise<void> {
  await s.goto(`/app/album/${albumId}`);
  await waitFor(
    'the Play button',
    async () =>
      s.execute<boolean>("const b = document.querySelector('[data-testid=album-play]'); return !!b && !b.disabled"),
    30_000
  ).catch(async (error) => {
    const libraries = await s.execute<string>(
      "return JSON.stringify(Object.entries(localStorage).filter(([k]) => k.startsWith('library:')))"
    );
    await s.screenshot('main-road-album-not-playable');
    throw new Error(`${error.message}; libraries: ${libraries}`);
  });
}

/** Clicks Play on the album page; answers the milliseconds until the output first sounded. */
async function playAlbum(s: Session, capture: Capture): Promise<{ latencyMs: number; frame: number }> {
  const from = capture.frames();
  const clicked = performance.now();
  await s.click('[data-testid=album-play]');
  const sound = await capture.waitForSound(from);
  return { latencyMs: sound.seenAt - clicked, frame: sound.frame };
}

/** Records every title that the probe shows, in order, until `until` holds. */
async function followTitles(
  probes: Record<string, () => Promise<string | null>>,
  until: (seen: Record<string, string[]>) => boolean,
  ms: number
) {
  const seen: Record<string, string[]> = Object.fromEntries(Object.keys(probes).map((k) => [k, []]));
  const end = Date.now() + ms * WAIT_SCALE;
  while (!until(seen) && Date.now() < end) {
    for (const [name, probe] of Object.entries(probes)) {
      const title = await probe();
      const list = seen[name];
      if (title && list.at(-1) !== title) list.push(title);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  return seen;
}

export interface MainRoadFigures {
  firstSoundMs: number[];
  firstSoundMedianMs: number;
  cpuPercentKorvel: number;
  cpuPercentWindow: number;
}

/** The whole road from the album page on; answers the measured figures. */
export async function driveMainRoad(
  s: Session,
  capture: Capture,
  album: ToneAlbum,
  albumId: string,
  name: string
): Promise<MainRoadFigures> {
  const titles = album.tracks.map((t) => t.title);
  const total = album.signal.length / 2;
  const firstLength = album.tracks[0].seconds;

  await openAlbum(s, albumId);
  const first = await playAlbum(s, capture);
  const latencies = [first.latencyMs];
  await waitFor('the player bar', async () => ((await barTitle(s)) === titles[0] ? true : undefined));

  // Space pauses: the output falls silent, and the next Space resumes where it stopped
  await capture.waitFrames(first.frame, 2.5);
  const pressedAt = capture.frames();
  await pressSpace(s);
  await waitFor('the pause', async () =>
    (await s.execute<string>(
      "return document.querySelector('[data-testid=transport-toggle]')?.getAttribute('aria-label')"
    )) === 'Play'
      ? true
      : undefined
  );
  const pausedAt = capture.frames();
  await capture.waitFrames(pausedAt, 2);
  await pressSpace(s);
  // more than one history tick (10 s) of uninterrupted play before the seek, so that a tick has
  // opened the first track's entry, and more than one after it before the track ends, so that a
  // tick records its position past the history's threshold (40 %): a late tick on a busy machine
  // still falls inside both
  await capture.waitFrames(capture.frames(), 12);

  // a drag on the player bar's progress bar: pressed at 30 %, held past the seek throttle's quiet
  // period, dropped at half the track; the player must land where it was dropped
  const dropped =
    (await dragProgress(s, '[data-testid=player-bar] [data-testid=progress-bar]', 0.3, 1 / 2, 600)) * firstLength;
  const droppedAtFrame = capture.frames();

  // the queue page and the player bar follow the tracks as they change
  await s.goto('/app/queue');
  const seen = await followTitles(
    { bar: () => barTitle(s), queue: () => markedRow(s) },
    (v) => v.bar.at(-1) === titles[2] && v.queue.at(-1) === titles[2],
    60_000
  );
  expect(seen.bar).toEqual(titles);
  expect(seen.queue).toEqual(titles);

  // the album plays to its end; then a history tick sees the last track, which judges the first play
  const ended = await waitFor(
    'the end of the album',
    () => {
      const out = capture.read(droppedAtFrame);
      const last = explain(out, album.signal).pieces.at(-1);
      return last && last.source + last.frames === total ? capture.frames() : undefined;
    },
    40_000
  );

  const played = capture.read(first.frame, ended);
  const heard = explain(played, album.signal);
  const { pieces } = heard;
  const where = pieces.map((p) => ({
    at: seconds(p.output).toFixed(3),
    from: seconds(p.source).toFixed(3),
    length: seconds(p.frames).toFixed(3)
  }));
  // the only sound that is not the album as it stands: the short fades at the pause, the resume
  // and the seeks
  expect(onlyFadesUnexplained(heard), `${JSON.stringify(heard.gaps)} ${JSON.stringify(where)}`).toBe(true);
  expect(heard.gaps.length, JSON.stringify(heard.gaps)).toBeLessThanOrEqual(2 * (pieces.length - 1));
  checkRoad(pieces, {
    pressedAtFrame: pressedAt - first.frame,
    pausedAtFrame: pausedAt - first.frame,
    droppedSeconds: dropped,
    firstLength,
    total,
    where: JSON.stringify(where)
  });

  // the first play passed the threshold: it stays in the history
  await s.goto('/app/history');
  const listed = await waitFor('the history page', async () =>
    s.execute<string[] | undefined>(
      "const p = document.querySelector('[data-testid=history-page]'); return p ? [...p.querySelectorAll('[data-testid=track-title]')].map((e) => e.textContent) : undefined"
    )
  );
  expect(listed).toContain(titles[0]);
  await s.screenshot(`${name}-history`);
  // and it was judged: a later play on the same renderer followed it
  const trackIds = new Map(
    (await readTable<{ trackId: string; title: string }>(s, 'tracks')).map((t) => [t.title, t.trackId])
  );
  const history = await readTable<{ id: number; trackId: string; rendererId: string; playbackPercentage: number }>(
    s,
    'playbackHistory'
  );
  const firstPlay = history.find((h) => h.trackId === trackIds.get(titles[0]));
  expect(firstPlay?.playbackPercentage, JSON.stringify(history)).toBeGreaterThanOrEqual(40);
  expect(
    history.some((h) => h.id > firstPlay!.id && h.rendererId === firstPlay!.rendererId),
    JSON.stringify(history)
  ).toBe(true);

  // time to first sound, four more times from a paused player
  for (let run = 1; run < 5; run++) {
    await openAlbum(s, albumId);
    if (run > 1) {
      await pressSpace(s);
      await capture.waitFrames(capture.frames(), 0.3);
    }
    latencies.push((await playAlbum(s, capture)).latencyMs);
    await capture.waitFrames(capture.frames(), 0.5);
  }

  // CPU of the whole program over 10 s of playing
  const windowPids = s.profile.windowPids();
  const korvel = s.profile.korvelPids();
  const before = [cpuSeconds(korvel), cpuSeconds(windowPids)];
  const startedAt = performance.now();
  await new Promise((r) => setTimeout(r, 10_000));
  const elapsed = (performance.now() - startedAt) / 1000;
  const figures: MainRoadFigures = {
    firstSoundMs: latencies.map((l) => Math.round(l)),
    firstSoundMedianMs: Math.round(median(latencies)),
    cpuPercentKorvel: Math.round(((cpuSeconds(korvel) - before[0]) / elapsed) * 1000) / 10,
    cpuPercentWindow: Math.round(((cpuSeconds(windowPids) - before[1]) / elapsed) * 1000) / 10
  };

  // "Enqueue from here" on the queue page plays the queue from that row
  await s.goto('/app/queue');
  const fromHere = capture.frames();
  await clickShown(s, '[data-testid=queue-page] li:nth-child(3) button[title="Enqueue from here"]', 30_000);
  await waitFor('the third track', async () =>
    (await markedRow(s)) === titles[2] && (await barTitle(s)) === titles[2] ? true : undefined
  );
  await capture.waitFrames(fromHere, 1.5);
  const jumped = explain(capture.read(fromHere), album.signal).pieces;
  expect(jumped.map((p) => p.source)).toContain(album.starts[2]);
  await s.screenshot(`${name}-queue`);

  // the player bar's title opens the player page, which follows the same track
  await s.click('[data-testid=player-bar-title]');
  await waitFor('the player page', async () =>
    (await s.text('[data-testid=player-page] [data-testid=now-playing-track]')) === titles[2] ? true : undefined
  );
  expect(await s.text('[data-testid=player-format]')).toMatch(/^FLAC - 48\.0KHz - \d+Kbits$/);
  await s.screenshot(`${name}-player`);
  // its renderer picker lists this computer's player beside the discovery button, and a choice closes it
  await s.click('[data-testid=renderer-picker]');
  expect(await s.waitText('[data-testid=renderer-picker-panel] [data-testid^="output-"].btn-outline')).toBe(
    'Local player'
  );
  expect(
    await s.execute(
      'return !!document.querySelector("[data-testid=renderer-picker-panel] [data-testid=discover-renderers]")'
    )
  ).toBe(true);
  await waitFor('the panel to slide in', () =>
    s.execute<boolean>(
      "const r = document.querySelector('[data-testid=output-local-renderer]').getBoundingClientRect(); return r.bottom <= innerHeight"
    )
  );
  await s.click('[data-testid=renderer-picker-panel] [data-testid=output-local-renderer]');
  await waitFor('the picker to close', async () =>
    (await s.text('[data-testid=renderer-picker-panel]')) === null ? true : undefined
  );

  const folder = join(root, 'tests/e2e/artifacts');
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, `${name}.json`), JSON.stringify(figures, null, 2));
  console.info(`${name}:`, JSON.stringify(figures));
  return figures;
}

/**
 * The played output, pieces of the album signal in order: from the start to the pause, the rest
 * from exactly there after a silence, then (after the press of the drag) from where the bar was
 * dropped through every track change to the end of the album without a gap.
 */
function checkRoad(
  pieces: Piece[],
  road: {
    pressedAtFrame: number;
    pausedAtFrame: number;
    droppedSeconds: number;
    firstLength: number;
    total: number;
    where: string;
  }
): void {
  const { where } = road;
  expect(pieces.length, where).toBeGreaterThanOrEqual(3);
  const [start, resumed] = pieces;
  expect(start.source, where).toBe(0);
  const silence = resumed.output - (start.output + start.frames);
  expect(seconds(silence), where).toBeGreaterThan(1);
  // resumed where it stopped: the stretch the pause faded out is faded in again before the exact
  // sound goes on
  const faded = resumed.source - (start.source + start.frames);
  expect(faded, where).toBeGreaterThanOrEqual(0);
  expect(faded, where).toBeLessThanOrEqual(FADE_SPAN);
  // the pause fell silent after the key press and within a render pass or two of the moment the
  // window showed it paused (however long a loaded machine took to show it)
  const fellSilent = start.output + start.frames;
  expect(fellSilent, where).toBeGreaterThanOrEqual(road.pressedAtFrame);
  expect(fellSilent, where).toBeLessThan(road.pausedAtFrame + RATE / 2);
  const last = pieces.at(-1)!;
  expect(Math.abs(seconds(last.source) - road.droppedSeconds), where).toBeLessThan(0.1);
  expect(last.source + last.frames, where).toBe(road.total);
  // the seeks jumped without a silence in between
  for (let i = 2; i < pieces.length; i++)
    expect(pieces[i].output - (pieces[i - 1].output + pieces[i - 1].frames), where).toBeLessThan(RATE / 20);
}
