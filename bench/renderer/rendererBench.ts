// Playing on gmediarender from the real window, each figure beside a reference measured in the
// same run against the same renderer and tracks:
// - from the Play click on the album page to the renderer's first sound (its sink's output file
//   grows; median of RUNS), both from the click request (in the page, or WebDriver's with
//   CLICK=webdriver) and from the page's own click event, beside a plain control
//   point's two SOAP requests (SetAVTransportURI with the same DIDL-Lite metadata the window
//   sent, as the renderer reports it back, then Play) that start the same track, timed to the
//   same first sound by the same probe; and the window's own marks of each run's steps
//   (addresses resolved, load sent and answered, Play answered);
// - the gap at a track change as the renderer reports it (the last PLAYING report of track N to
//   the first PLAYING report of track N+1), beside the same figure for the local player, read
//   from its own transport and current-track answers; both polled at the same pace.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { RENDERER_PORT } from '../../tests/fixtures/upnp/gmediarender';
import { answers } from '../../tests/fixtures/upnp/miniDlna';
import { waitFor, type Session } from '../../tests/e2e/harness';
import { openAlbum, openRendererRoad, TITLES } from '../../tests/e2e/renderer/rendererRoad';

const RUNS = Number(process.env.RUNS ?? 7);
const POLL_MS = 20;
const SOUND_POLL_MS = 1;
const SETTLE_MS = Number(process.env.SETTLE_MS ?? 0);
// The click is the page's own by default: WebDriver's element click keeps the window's main
// thread busy with its own work after the event (the SOAP answers wait behind it), which no
// user's click does. CLICK=webdriver times WebDriver's click instead.
const DRIVER_CLICK = process.env.CLICK === 'webdriver';
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

async function soap(base: string, action: string, args = ''): Promise<string | undefined> {
  const service = 'urn:schemas-upnp-org:service:AVTransport:1';
  const body =
    '<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">' +
    `<s:Body><u:${action} xmlns:u="${service}"><InstanceID>0</InstanceID>${args}</u:${action}></s:Body></s:Envelope>`;
  return answers(`${base}/upnp/control/rendertransport1`, body, {
    'content-type': 'text/xml; charset="utf-8"',
    soapaction: `"${service}#${action}"`
  });
}

/** Samples `probe` every POLL_MS until the track after `from` plays; answers the gap in ms. */
async function gapAfter(probe: () => Promise<{ playing: boolean; track: string }>, from: string): Promise<number> {
  let lastOfFrom = 0;
  const until = Date.now() + 60_000;
  while (Date.now() < until) {
    const { playing, track } = await probe();
    const at = performance.now();
    if (playing && track === from) lastOfFrom = at;
    else if (playing && track !== '' && lastOfFrom > 0) return at - lastOfFrom;
    await sleep(POLL_MS);
  }
  throw new Error('no track change seen');
}

async function native<T>(s: Session, cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const answer = await s.invoke(cmd, args);
  if (!answer.ok) throw new Error(`${cmd}: ${JSON.stringify(answer.error)}`);
  return answer.value as T;
}

const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const road = await openRendererRoad(4);
try {
  const { s, renderer } = road;
  const base = `http://${road.server.ip}:${RENDERER_PORT}`;
  const state = async () => {
    const r = await renderer.report();
    return { playing: r.state === 'PLAYING', track: r.trackUri };
  };

  // The first sound: the renderer's sink writes its output file in real time, so the file's
  // first growth past `from` bytes is the moment sound starts. Read every SOUND_POLL_MS from the
  // file system, which sends the renderer nothing, the same for the window's and the plain start.
  const untilSound = async (from: number) => {
    const until = Date.now() + 15_000;
    while (renderer.playedBytes() <= from) {
      if (Date.now() > until) throw new Error('the renderer never sounded');
      await sleep(SOUND_POLL_MS);
    }
  };
  const stopped = async () => {
    await soap(base, 'Stop');
    await waitFor('stopped', async () => ((await renderer.report()).state === 'STOPPED' ? true : undefined));
    // the sink's last writes after the stop are in before the next start is timed
    let size = renderer.playedBytes();
    for (;;) {
      await sleep(50);
      const now = renderer.playedBytes();
      if (now === size) return size;
      size = now;
    }
  };
  const clickToSound: number[] = [];
  const startToSound: number[] = [];
  const eventToSound: number[] = [];
  // the window's own step marks of each run, from the Play click's enqueue to the renderer's Play
  const steps: [string, number][][] = [];
  const direct: number[] = [];
  let firstUri = '';
  const loadBefore = loadAverage();
  for (let run = 0; run < RUNS; run++) {
    await stopped();
    await openAlbum(s, road.albumId);
    if (SETTLE_MS > 0) await sleep(SETTLE_MS);
    // the moment the page receives the click, apart from WebDriver's own work before it
    await s.execute(
      `document.addEventListener('click', (e) => performance.mark('korvel-enqueue-click', { startTime: e.timeStamp }), { capture: true, once: true }); return true;`
    );
    const before = renderer.playedBytes();
    const clicked = performance.now();
    if (DRIVER_CLICK) await s.click('[data-testid=album-play]');
    else await s.execute("document.querySelector('[data-testid=album-play]').click(); return true;");
    await untilSound(before);
    const soundAt = Date.now();
    clickToSound.push(performance.now() - clicked);
    firstUri = (await renderer.report()).trackUri;
    // the metadata the window handed over, as the renderer answers it (still escaped for XML)
    const metadata = /<CurrentURIMetaData>([^<]*)<\/CurrentURIMetaData>/.exec(
      (await soap(base, 'GetMediaInfo')) ?? ''
    )?.[1];
    if (!metadata) throw new Error("the renderer reports no metadata of the window's track");
    // the marks on the wall clock (the page's wall clock now less how long ago each was made:
    // the page's time origin is not on the wall clock's scale), so the first sound seen here
    // falls on the same scale
    const marks = await s.execute<[string, number][]>(
      `const marks = performance.getEntriesByType('mark').filter((m) => /^korvel-(enqueue|renderer)-/.test(m.name));
       for (const m of marks) performance.clearMarks(m.name);
       const wall = Date.now(), now = performance.now();
       return marks.map((m) => [m.name, wall - (now - m.startTime)]);`
    );
    const start = marks.find(([name]) => name === 'korvel-enqueue-start')?.[1];
    if (start !== undefined) startToSound.push(soundAt - start);
    const click = marks.find(([name]) => name === 'korvel-enqueue-click')?.[1];
    if (click !== undefined) eventToSound.push(soundAt - click);
    steps.push([...marks, ['korvel-renderer-sound', soundAt]]);

    const silent = await stopped();
    const sent = performance.now();
    await soap(
      base,
      'SetAVTransportURI',
      `<CurrentURI>${firstUri}</CurrentURI><CurrentURIMetaData>${metadata}</CurrentURIMetaData>`
    );
    await soap(base, 'Play', '<Speed>1</Speed>');
    await untilSound(silent);
    direct.push(performance.now() - sent);
  }

  const loadAfter = loadAverage();

  // a track change on the renderer, the album played from the window
  await soap(base, 'Stop');
  await openAlbum(s, road.albumId);
  await s.click('[data-testid=album-play]');
  await waitFor('playing', async () => ((await renderer.report()).state === 'PLAYING' ? true : undefined));
  const rendererGap = await gapAfter(state, firstUri);
  await soap(base, 'Stop');

  // the same tracks on the local player, through its own commands
  const queue = await s.execute<{ href: string; trackId: string; title: string }[]>(
    "return JSON.parse(localStorage.getItem('queue'))"
  );
  const tracks = queue.map((t) => ({
    url: t.href,
    id: t.trackId,
    title: t.title,
    artist: '',
    album: '',
    artwork: ''
  }));
  await native(s, 'set_playlist', { tracks, index: 0, autoPlay: true });
  const localGap = await gapAfter(async () => {
    const { state: transport } = await native<{ state: string }>(s, 'get_transport_info');
    const { track } = await native<{ track: { id: string } | null }>(s, 'get_current_track');
    return { playing: transport === 'PLAYING', track: track?.id ?? '' };
  }, tracks[0].id);
  await native(s, 'stop');

  const ms = (x: number) => `${x.toFixed(0)} ms`;
  console.log(
    `tracks: ${TITLES.length} of 4 s, FLAC from MiniDLNA; renderer: ${execFileSync('gmediarender', ['--version']).toString().split('\n')[0].trim()}; ` +
      `load average ${loadBefore} before the starts, ${loadAfter} after`
  );
  console.log(
    `Play click (${DRIVER_CLICK ? "WebDriver's" : "the page's"}) to the renderer's first sound: median ${ms(median(clickToSound))} (runs ${clickToSound.map(ms).join(', ')}); ` +
      `plain control point (SetAVTransportURI with the same metadata, Play): median ${ms(median(direct))} (runs ${direct.map(ms).join(', ')}); ratio ${(median(clickToSound) / median(direct)).toFixed(2)}`
  );
  console.log(
    `the page's click event to first sound: median ${ms(median(eventToSound))} (runs ${eventToSound.map(ms).join(', ')}); ` +
      `ratio to the plain control point ${(median(eventToSound) / median(direct)).toFixed(2)}`
  );
  console.log(
    `the window's own start (enqueue-start) to first sound: median ${ms(median(startToSound))} (runs ${startToSound.map(ms).join(', ')}); ` +
      `ratio to the plain control point ${(median(startToSound) / median(direct)).toFixed(2)}`
  );
  for (const [run, marks] of steps.entries()) {
    // a run's last marks may come after its first sound, and are read with the next run's
    const start =
      marks.find(([name]) => name === 'korvel-enqueue-click')?.[1] ??
      marks.find(([name]) => name === 'korvel-enqueue-start')?.[1] ??
      0;
    console.log(
      `run ${run + 1} steps: ${marks
        .filter(([, at]) => at >= start)
        .map(([name, at]) => `${name.slice(7)} +${ms(at - start)}`)
        .join(', ')}`
    );
  }
  console.log(
    `gap at a track change: renderer ${ms(rendererGap)}, local player ${ms(localGap)}; ratio ${(rendererGap / Math.max(localGap, 1)).toFixed(2)} ` +
      `(each includes up to one ${POLL_MS} ms polling step and the answer time)`
  );
} finally {
  await road.close();
}
