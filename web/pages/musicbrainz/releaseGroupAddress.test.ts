import { expect, test } from 'vitest';
import { releaseGroupIdFromAddress } from './releaseGroupAddress';

const ID = '0f3b1c3e-0000-4000-8000-000000000001';

test.each([
  [`https://musicbrainz.org/release-group/${ID}`, ID],
  [`  http://musicbrainz.org/release-group/${ID.toUpperCase()}/edits?x=1#top `, ID],
  [`https://beta.musicbrainz.org/release-group/${ID}`, ID],
  [`https://musicbrainz.org/release/${ID}`, undefined],
  [`https://musicbrainz.org/release-group/${ID.slice(1)}`, undefined],
  [`https://musicbrainz.org/release-group/`, undefined],
  [`javascript:alert(1)//release-group/${ID}`, undefined],
  [ID, undefined],
  ['', undefined]
])('%s gives %s', (text, id) => {
  expect(releaseGroupIdFromAddress(text)).toBe(id);
});
