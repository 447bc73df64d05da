// Playing on gmediarender from the real window, each figure beside a reference measured in the
// same run against the same renderer and tracks:
// - from the Play click on the album page to the renderer reporting PLAYING (median of 5), both
//   from the WebDriver click request and from the page's own click event (the first includes the
//   driver's work before the event), beside the test's own two SOAP requests (SetAVTransportURI, Play) that start the same track,
//   and the window's own marks of each run's steps (addresses resolved, load sent and answered,
//   Play answered);
// - the gap at a track change as the renderer reports it (the last PLAYING report of track N to
//   the first PLAYING report of track N+1), beside the same figure for the local player, read
//   from its own transport and current-track answers; both polled at the same pace.
import { execFileSync } from 'node:child_process';
import { RENDERER_PORT } from '../../tests/fixtures/upnp/gmediarender';
import { answers } from '../../tests/fixtures/upnp/miniDlna';
import { waitFor, type Session } from '../../tests/e2e/harness';
import { openAlbum, openRendererRoad, TITLES } from '../../tests/e2e/renderer/rendererRoad';

const RUNS = 5;
const POLL_MS = 20;
const WAIT_POLL_MS = 2;
const SETTLE_MS = Number(process.env.SETTLE_MS ?? 0);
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

const road = await openRendererRoad(4);
try {
  const { s, renderer } = road;
  const base = `http://${road.server.ip}:${RENDERER_PORT}`;
  const state = async () => {
    const r = await renderer.report();
    return { playing: r.state === 'PLAYING', track: r.trackUri };
  };

  // The renderer's state asked every WAIT_POLL_MS, so each figure is within that of the moment
  // it turned PLAYING; one request per probe, the same for the window's and the direct start.
  const untilPlaying = async () => {
    const until = Date.now() + 15_000;
    while (!/<CurrentTransportState>PLAYING</.test((await soap(base, 'GetTransportInfo')) ?? '')) {
      if (Date.now() > until) throw new Error('the renderer never played');
      await sleep(WAIT_POLL_MS);
    }
  };
  const clickToPlaying: number[] = [];
  const startToPlaying: number[] = [];
  const eventToPlaying: number[] = [];
  // the window's own step marks of each run, from the Play click's enqueue to the renderer's Play
  const steps: [string, number][][] = [];
  const direct: number[] = [];
  let firstUri = '';
  for (let run = 0; run < RUNS; run++) {
    await soap(base, 'Stop');
    await waitFor('stopped', async () => ((await renderer.report()).state === 'STOPPED' ? true : undefined));
    await openAlbum(s, road.albumId);
    if (SETTLE_MS > 0) await sleep(SETTLE_MS);
    // the moment the page receives the click, apart from WebDriver's own work before it
    await s.execute(
      `document.addEventListener('click', (e) => performance.mark('korvel-enqueue-click', { startTime: e.timeStamp }), { capture: true, once: true }); return true;`
    );
    const clicked = performance.now();
    await s.click('[data-testid=album-play]');
    await untilPlaying();
    const playingAt = Date.now();
    clickToPlaying.push(performance.now() - clicked);
    firstUri = (await renderer.report()).trackUri;
    // the marks on the wall clock (the page's wall clock now less how long ago each was made:
    // the page's time origin is not on the wall clock's scale), so the renderer's PLAYING seen
    // here falls on the same scale
    const marks = await s.execute<[string, number][]>(
      `const marks = performance.getEntriesByType('mark').filter((m) => /^korvel-(enqueue|renderer)-/.test(m.name));
       for (const m of marks) performance.clearMarks(m.name);
       const wall = Date.now(), now = performance.now();
       return marks.map((m) => [m.name, wall - (now - m.startTime)]);`
    );
    const start = marks.find(([name]) => name === 'korvel-enqueue-start')?.[1];
    if (start !== undefined) startToPlaying.push(playingAt - start);
    const click = marks.find(([name]) => name === 'korvel-enqueue-click')?.[1];
    if (click !== undefined) eventToPlaying.push(playingAt - click);
    steps.push([...marks, ['korvel-renderer-PLAYING', playingAt]]);

    await soap(base, 'Stop');
    await waitFor('stopped', async () => ((await renderer.report()).state === 'STOPPED' ? true : undefined));
    const sent = performance.now();
    await soap(
      base,
      'SetAVTransportURI',
      `<CurrentURI>${firstUri}</CurrentURI><CurrentURIMetaData></CurrentURIMetaData>`
    );
    await soap(base, 'Play', '<Speed>1</Speed>');
    await untilPlaying();
    direct.push(performance.now() - sent);
  }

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
    `tracks: ${TITLES.length} of 4 s, FLAC from MiniDLNA; renderer: ${execFileSync('gmediarender', ['--version']).toString().split('\n')[0].trim()}`
  );
  console.log(
    `Play click to renderer PLAYING: median ${ms(median(clickToPlaying))} (runs ${clickToPlaying.map(ms).join(', ')}); ` +
      `direct SOAP load and play: median ${ms(median(direct))} (runs ${direct.map(ms).join(', ')}); ratio ${(median(clickToPlaying) / median(direct)).toFixed(2)}`
  );
  console.log(
    `the page's click event to renderer PLAYING: median ${ms(median(eventToPlaying))} (runs ${eventToPlaying.map(ms).join(', ')}); ` +
      `ratio to the direct SOAP ${(median(eventToPlaying) / median(direct)).toFixed(2)}`
  );
  console.log(
    `the window's own start (enqueue-start) to renderer PLAYING: median ${ms(median(startToPlaying))} (runs ${startToPlaying.map(ms).join(', ')}); ` +
      `ratio to the direct SOAP ${(median(startToPlaying) / median(direct)).toFixed(2)}`
  );
  for (const [run, marks] of steps.entries()) {
    // a run's last marks may come after its PLAYING report, and are read with the next run's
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
