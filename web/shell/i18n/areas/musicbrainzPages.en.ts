// English texts of this area; merged into the language table by ../en.ts.
export default {
  musicbrainz: {
    pick_release_group: 'Pick a release group',
    pick_release: 'Pick a release',
    cancel: 'Cancel',
    confirm: 'Apply match',
    no_releases: 'This release group has no releases.',
    applying: 'Applying...',
    search_no_results: 'No results found on MusicBrainz.',
    search_error: 'The MusicBrainz search failed',
    load_releases_error: 'The releases could not be loaded',
    load_recordings_error: 'The tracks of this release could not be loaded',
    apply_match_error: 'The match could not be applied',
    search_context: 'Matching',
    back: 'Back',
    retry: 'Retry',
    copy: 'Copy',
    dismiss: 'Dismiss',
    search_title: 'Album title',
    search_artist: 'Artist',
    search: 'Search',
    local_track: 'Your track',
    matched_recording: 'MusicBrainz track',
    match_position: 'by position',
    match_title: 'by title',
    match_none: 'not matched'
  },
  album: {
    enrich_metadata: 'Enrich from MusicBrainz metadata',
    enriching_metadata: 'Enriching...',
    download_cover: 'Download cover',
    downloading_cover: 'Downloading...'
  }
};
