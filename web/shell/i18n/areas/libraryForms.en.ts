// English texts of this area; merged into the language table by ../en.ts.
export default {
  library_new: {
    title: 'New Library',
    scan_network: 'Scan Network',
    add_folder: 'Add Folder',
    add_dlna_manually: 'Add DLNA (manually)',
    smb_share: 'SMB Share'
  },
  library_form: {
    choose_folder: 'Choose Folder',
    no_folder: 'No folder chosen',
    host: 'Host',
    share: 'Share',
    port: 'Port',
    port_placeholder: 'default',
    username: 'Username',
    password: 'Password',
    guest_hint: 'Leave username and password empty for guest access.',
    dlna_hint: 'Type the address of the media server; Korvel reads its description on port 8200.',
    add: 'Add Library',
    connecting: 'Connecting…',
    scanning: 'Scanning folders…',
    folders_found: 'Folders found: ',
    continue: 'Continue',
    scan_failed: 'The scan failed: ',
    errors: {
      folder_required: 'Choose a folder first.',
      path_not_absolute: 'The folder path must be absolute.',
      host_required: 'Enter the server address.',
      host_invalid: 'Enter a host name or IP address only, without scheme, port or path.',
      share_required: 'Enter the share name.',
      share_invalid: 'The share name cannot contain slashes.',
      port_invalid: 'The port must be a whole number from 0 to 65535.',
      not_media_server: 'The device at this address is not a media server.'
    }
  },
  libraries: {
    title: 'Libraries',
    add: 'Add Library',
    empty: 'No library yet.'
  },
  library_detail: {
    folder: 'Folder',
    share: 'Share',
    proxy: 'SMB proxy',
    restart_proxy: 'Restart Proxy',
    addresses: 'Addresses',
    import: 'Import',
    import_hint: 'Read the folders of this library and their tags for the first time.',
    refresh: 'Refresh',
    refresh_hint: 'Look for new, moved and removed folders, then read what changed.',
    reset: 'Reset',
    reset_hint: 'Read every folder of this library again.',
    delete: 'Delete Library',
    confirm_delete: 'Delete for good',
    cancel: 'Cancel',
    last_scanned: 'Last scanned: ',
    imported_at: 'Imported: ',
    never: 'never',
    enrich: 'Enrich',
    enrich_hint: 'Fetch metadata from MusicBrainz for matched albums.',
    stop_enrich: 'Stop',
    stopping_enrich: 'Stopping...'
  }
};
