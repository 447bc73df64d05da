// Test-runner hooks of the harness, apart from it: the harness is also loaded by benchmarks,
// which run outside the test runner, where importing the runner fails.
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
