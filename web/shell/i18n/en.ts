// The English texts of the interface: the reference table. Keys are lower-case words joined by
// "_"; the keys of browse.categories and browse.resolution_status are the identifiers themselves.
// A sentence with a variable part is split into the pieces before and after it, which keep
// their leading or trailing blank.

import { mergeTables } from './merge';
import libraryStatus from './areas/libraryStatus.en';
import libraryForms from './areas/libraryForms.en';
import homeBrowse from './areas/homeBrowse.en';
import albumPages from './areas/albumPages.en';
import settingsPages from './areas/settingsPages.en';
import playback from './areas/playback.en';
import player from './areas/player.en';
import musicbrainzPages from './areas/musicbrainzPages.en';
import tools from './areas/tools.en';
import recommendations from './areas/recommendations.en';
import sync from './areas/sync.en';
import errors from './areas/errors.en';
import backup from './areas/backup.en';
import lyrics from './areas/lyrics.en';

const core = {
  dock: {
    home: 'Home',
    browse: 'Browse',
    queue: 'Queue',
    libraries: 'Libraries',
    settings: 'Settings',
    history: 'History'
  },
  welcome: {
    title: 'Hello, Collector',
    body: 'Welcome to Korvel. Start by adding a music library below.'
  },
  welcome_ssdp: {
    not_found_body: "You appear to have no DLNA libraries. I'm afraid now Korvel needs DLNA to look for music audio."
  },
  album: {
    disc: 'disc',
    discs: 'discs',
    tracks: 'tracks'
  },
  scan_network: {
    searching: 'Searching for Korvel desktop on your network…',
    found_title: 'Korvel Desktop Found',
    check_1: 'Is Korvel desktop running?'
  },
  settings: {
    audio_output: 'Audio Output'
  },
  download: {
    empty: 'Nothing is being downloaded.',
    kept_prefix: 'Albums kept offline on this computer: ',
    kept_link: 'Show them',
    none_kept: "No album is kept offline yet: the download button on an album's page keeps it on this computer.",
    title: 'Downloads',
    unknown_title: 'Unknown Title',
    unknown_artist: 'Unknown Artist'
  },
  musicbrainz: {
    url_placeholder: 'Paste a MusicBrainz release group URL...',
    url_status_checking: 'Checking URL...',
    url_status_valid: 'Valid release group',
    url_status_invalid_format: 'Invalid MusicBrainz URL',
    url_status_not_found: 'Release group not found',
    url_status_check_failed: 'Could not verify URL',
    url_apply: 'Apply'
  },
  libraries: {
    synced_devices: 'Synced Devices'
  },
  library_manage: {
    title: 'Backup & Sync',
    open_data_folder: 'Open data folder',
    device: 'Device'
  },
  stats_folders: 'Folders',
  stats_ingest: 'Ingest',
  stats_active: 'Active',
  stats_missing: 'Missing',
  stats_pending: 'Pending',
  stats_quick: 'Quick',
  stats_complete: 'Complete',
  stats_failed: 'Failed',
  operation_waiting: 'Waiting',
  operation_scanning: 'Scanning',
  operation_ingesting: 'Ingesting',
  operation_enriching: 'Enriching',
  operation_idle: 'Idle',
  browse: {
    open_any_album_prefix: 'Open any album and tap the ',
    open_any_album_suffix: ' button to find similar music.',
    like: 'Like',
    unlike: 'Unlike',
    remove_from_recommendations: 'Remove',
    last_refreshed: 'Last refreshed',
    resolution_status: {
      'manual-resolution-needed': 'Needs manual resolution'
    }
  }
};

const en = mergeTables(
  core,
  libraryStatus,
  libraryForms,
  homeBrowse,
  albumPages,
  settingsPages,
  playback,
  player,
  musicbrainzPages,
  tools,
  recommendations,
  sync,
  errors,
  backup,
  lyrics
);

export default en;
export type TextTable = typeof en;
