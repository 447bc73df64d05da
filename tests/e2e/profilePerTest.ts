// Test-file helpers that register Vitest hooks; kept apart from the harness, which benchmarks
// load without Vitest.
import { afterAll, afterEach } from 'vitest';
import { Profile, stopDisplay } from './harness';

/**
 * Fresh profiles for the tests of one file, each profile removed after the test that made it and
 * the display ended after the file. Call once at the top of the file; it answers the maker.
 */
export function profilePerTest(): () => Profile {
  const made: Profile[] = [];
  afterEach(() => {
    for (const profile of made.splice(0)) profile.remove();
  });
  afterAll(stopDisplay);
  return () => {
    const profile = new Profile();
    made.push(profile);
    return profile;
  };
}
