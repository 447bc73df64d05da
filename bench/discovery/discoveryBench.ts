// From the press of a discovery button in the real window to the last device it lists (the
// OpenHome renderer on the output panel, the media server on the libraries page; median of 5
// each), beside GSSDP's resource browser finding the same devices and reading their descriptions
// in the same namespace, run side by side in the same rounds. gmediarender answers too, as a
// device that is found and left.
import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { makeFolders } from '../../tests/fixtures/audioLibrary';
import { startOpenHomeDevice } from '../../tests/fixtures/openhome/openHomeDevice';
import { startGMediaRender } from '../../tests/fixtures/upnp/gmediarender';
import { startMiniDlna } from '../../tests/fixtures/upnp/miniDlna';
import { endWindow, Profile, Session, waitFor } from '../../tests/e2e/harness';
import { inWelcomeNamespace, setDefaultRoute } from '../../tests/e2e/pages/welcomeNetwork';
import { rendererAlbum, TITLES } from '../../tests/e2e/renderer/rendererRoad';

const RUNS = 5;
const REFERENCE = fileURLToPath(new URL('./gssdp_time.py', import.meta.url));
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x: number) => `${x.toFixed(0)} ms`;

if (!inWelcomeNamespace()) throw new Error('run through bench/discovery/run.sh');
const scratch = mkdtempSync(join(tmpdir(), 'korvel-bench-discovery-'));
makeFolders(join(scratch, 'media'), [rendererAlbum(2)]);
const server = await startMiniDlna(join(scratch, 'media'), TITLES.length);
const renderer = startGMediaRender(server.namespace, join(scratch, 'gmediarender.raw'));
await renderer.start();
const device = await startOpenHomeDevice(server.namespace, scratch);
setDefaultRoute(server.ip);
const profile = new Profile();
const s = await Session.start(profile);

/**
 * Milliseconds from the press of the discovery button to the first moment `listed` holds,
 * measured in the page (a mutation observer, no polling from here).
 */
function timeInPage(button: string, listed: string, name: string): Promise<number> {
  return s.executeAsync<number>(
    `const [button, listed, name, done] = arguments;
     const shown = () => [...document.querySelectorAll(listed)].some((e) => e.textContent.includes(name));
     const observer = new MutationObserver(() => {
       if (!shown()) return;
       observer.disconnect();
       done(performance.now() - started);
     });
     observer.observe(document.body, { childList: true, subtree: true, characterData: true });
     const started = performance.now();
     document.querySelector(button).click();`,
    button,
    listed,
    name
  );
}

const idle = (button: string) =>
  waitFor(
    'the pass to end',
    () =>
      s.execute<boolean>(
        `return document.querySelector('${button}')?.dataset.running === 'false' && !document.querySelector('${button}').disabled`
      ),
    60_000
  );

/** The interface toward the peers, where the window's search goes out too. */
const homeInterface = /\bdev (\S+)/.exec(
  execFileSync('ip', ['-o', 'route', 'get', server.ip], { encoding: 'utf8' })
)![1];

function reference(): number {
  const args = ['-W', 'ignore', REFERENCE, homeInterface, server.descriptionUrl, device.descriptionUrl];
  return Number(execFileSync('/usr/bin/python3', args, { encoding: 'utf8' }).trim());
}

try {
  await waitFor('online', async () => ((await s.execute<boolean>('return navigator.onLine')) ? true : undefined));
  const renderers: number[] = [];
  const libraries: number[] = [];
  const gssdp: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    await s.goto('/app/settings');
    await idle('[data-testid=discover-renderers]');
    renderers.push(
      await timeInPage('[data-testid=discover-renderers]', '[data-testid^="output-renderer-"]', device.friendlyName)
    );
    await idle('[data-testid=discover-renderers]');

    await s.goto('/app/libraries');
    await s.execute(
      "for (const k of Object.keys(localStorage)) if (k.startsWith('library:')) localStorage.removeItem(k); return true"
    );
    await s.execute('location.reload(); return true');
    await new Promise((done) => setTimeout(done, 1000));
    await idle('[data-testid=discover-libraries]');
    libraries.push(
      await timeInPage('[data-testid=discover-libraries]', '[data-testid=library-row]', 'Korvel Test Server')
    );
    await idle('[data-testid=discover-libraries]');

    gssdp.push(reference());
  }
  console.log(`devices: MiniDLNA, gmediarender, the OpenHome test device in one namespace; ${RUNS} rounds`);
  console.log(
    `press to the OpenHome renderer listed: median ${ms(median(renderers))} (${renderers.map(ms).join(', ')}); ` +
      `press to the media server listed: median ${ms(median(libraries))} (${libraries.map(ms).join(', ')})`
  );
  console.log(
    `GSSDP browser to both devices found and read: median ${ms(median(gssdp))} (${gssdp.map(ms).join(', ')}); ` +
      `ratios ${(median(renderers) / median(gssdp)).toFixed(2)} and ${(median(libraries) / median(gssdp)).toFixed(2)}`
  );
} finally {
  await endWindow(s, profile);
  await device.stop();
  await renderer.kill();
  setDefaultRoute(undefined);
  await server.close();
  await endWindow(undefined, undefined, scratch);
}
