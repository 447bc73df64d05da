// English texts of failures shown to people: what failed (by the operation's context) and what
// to do (by the kind of failure); merged into the language table by ../en.ts.
export default {
  errors: {
    failed: {
      library_scan: 'The search for this library on the network failed.',
      smb_connectivity: 'Korvel could not reach the SMB share.',
      smb_proxy_restart: 'The SMB connection could not be restarted.',
      search_index: 'The search index could not be rebuilt.',
      delete_library: 'The library could not be deleted.',
      ssdp_response: 'A device on the network sent an answer Korvel could not use.',
      ssdp_error: 'The search for devices on the network failed.',
      ssdp_panel_scan: 'The search for players on the network failed.',
      welcome_ssdp_scan: 'The search for media servers on the network failed.',
      recommend_journey: 'Similar albums could not be found.',
      album_resolve: 'The album could not be matched with its sources.',
      album_resync_from_source: 'The album could not be read again from its source.',
      album_advanced_enrich: 'The album details could not be fetched from MusicBrainz.',
      album_cover_download: 'The cover could not be downloaded.',
      album_advanced_cover_download: 'The cover could not be downloaded.',
      post_reconcile_refresh: 'The album could not be refreshed after the match.',
      musicbrainz_apply_match: 'The MusicBrainz match could not be applied.',
      refresh_recommendations: 'The recommendations could not be refreshed.',
      restore_from_backup: 'The backup could not be restored.',
      restore_from_file: 'The backup file could not be restored.',
      scanner_cancel: 'The code scanner could not be stopped.',
      settings_ai_recommendations: 'The recommendation settings could not be saved.',
      home_random_picks: 'The random picks could not be loaded.',
      sync_server: 'The sync server could not be changed.',
      browse_albums: 'The albums of this list could not be read.',
      add_folder_library: 'The folder library could not be added.',
      lyrics_lookup: 'The lyrics could not be fetched.',
      playback: 'Playback failed.',
      unknown: 'Something went wrong.'
    },
    todo: {
      offline: 'This computer is offline: connect it to the network and try again.',
      network: 'Check that the network and the server are on, then try again.',
      answer: 'The server sent an answer Korvel cannot read. Try again later.',
      other: 'Try again. If it keeps failing, the log holds the details.'
    },
    repeated: 'times'
  }
};
