// Where the MusicBrainz web service, its cover-art archive and its web site are, and the contact
// address that identifies Korvel to them: the web storage record `musicbrainz_service`, each
// field falling back to its default. Read at every request, so a change applies at once.
import { readLocalJson } from '$shell/storage';

export const MUSICBRAINZ_SERVICE_KEY = 'musicbrainz_service';

export interface MusicBrainzServiceSettings {
  /** The web service, with its `/ws/2` path and no trailing slash. */
  mbBaseUrl: string;
  /** The cover-art archive, no path. */
  coverArtBaseUrl: string;
  /** The web site whose release pages the album page opens. */
  siteBaseUrl: string;
  /** The contact address inside the `User-Agent`. */
  contact: string;
}

export const MUSICBRAINZ_SERVICE_DEFAULTS: Readonly<MusicBrainzServiceSettings> = Object.freeze({
  mbBaseUrl: 'https://musicbrainz.org/ws/2',
  coverArtBaseUrl: 'https://coverartarchive.org',
  siteBaseUrl: 'http://musicbrainz.org',
  contact: 'https://korvel.org/contact'
});

const isWebAddress = (value: unknown): value is string =>
  typeof value === 'string' && /^https?:\/\/[^\s/]+/i.test(value);

// A contact goes into a header line: no control characters, no parentheses that would end it.
const isContact = (value: unknown): value is string =>
  // eslint-disable-next-line no-control-regex -- control characters are what the check refuses
  typeof value === 'string' && value.trim() !== '' && !/[\u0000-\u001f\u007f()]/.test(value);

function readStored(): Record<string, unknown> {
  try {
    return readLocalJson<Record<string, unknown>>(MUSICBRAINZ_SERVICE_KEY) ?? {};
  } catch {
    return {}; // an unreadable record: the defaults
  }
}

export function musicBrainzServiceSettings(): MusicBrainzServiceSettings {
  const stored = typeof localStorage === 'undefined' ? {} : readStored();
  const address = (field: 'mbBaseUrl' | 'coverArtBaseUrl' | 'siteBaseUrl') =>
    isWebAddress(stored[field]) ? stored[field].replace(/\/+$/, '') : MUSICBRAINZ_SERVICE_DEFAULTS[field];
  return {
    mbBaseUrl: address('mbBaseUrl'),
    coverArtBaseUrl: address('coverArtBaseUrl'),
    siteBaseUrl: address('siteBaseUrl'),
    contact: isContact(stored.contact) ? stored.contact.trim() : MUSICBRAINZ_SERVICE_DEFAULTS.contact
  };
}

/** `Korvel/0.9 ( <contact> )`. */
export function mbUserAgent(settings: MusicBrainzServiceSettings = musicBrainzServiceSettings()): string {
  return `Korvel/0.9 ( ${settings.contact} )`;
}
