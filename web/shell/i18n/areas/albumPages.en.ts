// English texts of this area; merged into the language table by ../en.ts.
export default {
  album: {
    syncing: 'Syncing...',
    no_tracks: 'No tracks found for this album.',
    more: 'More',
    less: 'Less',
    label: 'Label',
    release: 'Release',
    media: 'Media',
    genre: 'Genre',
    styles: 'Styles',
    libraries: 'Libraries',
    sources: 'Sources',
    copied: 'Copied!',
    copy_debug_json: 'Copy debug JSON',
    reingest_metadata: 'Re-ingest file metadata',
    resolve_description: "This album's primary source is unavailable. Select an alternative source.",
    resolve_button: 'Resolve',
    resolve_no_sources: 'No alternative sources available.'
  },
  artist: {
    unknown: 'Unknown'
  },
  search: {
    subtitle: 'Search results',
    show_hidden: 'Show hidden',
    offline_mode: 'Offline mode is active',
    global_offline: 'You are currently offline',
    unreachable: 'Some libraries are unreachable',
    nothing_found: 'Nothing has been found :/',
    show_remote: 'Show remote content',
    placeholder: 'Search for track, album, artist.',
    loading: 'Loading...'
  }
};
