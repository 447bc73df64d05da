// The library and profile bench/window keeps between runs (windowBench.ts makes them), and the
// window on them once it can search, for the tools that measure the search page there.
import { homedir } from 'node:os';
import { join } from 'node:path';
import { Profile, Session, waitFor } from '../../tests/e2e/harness';

/** `TRACKS=100000` (or `ALBUMS`): the size of the library, ten tracks an album; 20,000 tracks unless told. */
export const ALBUMS = Number(
  process.env.ALBUMS ?? (process.env.TRACKS ? Math.round(Number(process.env.TRACKS) / 10) : 2000)
);
// `-2`: the library whose titles differ within each album (an older cache held hundreds alike)
export const keptCache = join(
  process.env.KORVEL_BENCH_CACHE ?? join(homedir(), '.cache/korvel-bench'),
  `window-${ALBUMS}-2`
);

/** The window on the kept profile, once its search box is ready. */
export async function searchReadyWindow(): Promise<{ profile: Profile; s: Session }> {
  const profile = new Profile(join(keptCache, 'profile'));
  const s = await Session.start(profile);
  try {
    await waitFor(
      'the search index',
      () =>
        s.execute<boolean>(
          `return !!document.querySelector('[data-testid=search-input][data-ready=true]') || undefined`
        ),
      120_000
    );
  } catch (error) {
    await s.close();
    profile.endProcesses();
    throw error;
  }
  return { profile, s };
}
