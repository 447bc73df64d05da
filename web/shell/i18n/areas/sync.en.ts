// English texts of this area (the import from a second Korvel, finding it on the network and the
// code scanner); merged into the language table by ../en.ts.
export default {
  import: {
    title: 'Database Update',
    failed: 'Import Failed',
    ready: 'All systems ready.',
    scan_again: 'Scan Again',
    done: "Done. Let's go.",
    confirm_before: 'Import the library of ',
    confirm_after: '? Its albums, playlists and libraries are added to this one.',
    confirm: 'Import',
    cancel: 'Cancel',
    try_again: 'Try again',
    find_on_network: 'Find the other computer on the network',
    errors: {
      missing:
        "No other computer was named to import from. Open the import again from the other computer's link, or find it on the network.",
      unreachable:
        'The other computer cannot be reached. Check that Korvel is open there and that both computers are on the same network, then try again.',
      stopped: 'The other computer stopped answering before it handed over its library. Try again.',
      busy: 'The other computer is still preparing its library. Try again in {seconds} s.',
      wrong_code: 'The other computer refused the code. Type the code its Synced Devices page shows now.',
      paused:
        'Too many wrong codes were tried: the other computer paused pairing for {seconds} s and drew a new code. When the pause is over, type the new code its Synced Devices page shows.',
      refused: 'The other computer sent a library this Korvel cannot take in ({reason}). Nothing was changed.',
      failed: 'The import could not finish. Try again.'
    },
    summary: {
      added: 'Added: {albums} albums, {tracks} tracks, {playlists} playlists.',
      skipped: '{count} records this computer already had were kept as they are.',
      libraries_kept: '{count} libraries this computer already had were left as they are.',
      folder_albums: '{count} albums of folders on the other computer stayed there: their files are on that computer.',
      entries: '{count} playlist entries of those albums stayed behind.',
      likes: 'Likes stay on the other computer ({count}).',
      password_needed: 'The share {name} needs its password on this computer before it plays:',
      password_label: 'Password',
      password_save: 'Save',
      password_saved: 'Saved: the share plays.',
      password_failed: 'The password could not be saved in the keyring.'
    }
  },
  scan_network: {
    title: 'Sync Desktop',
    verification_code: 'Verification Code',
    confirm_match: 'Confirm this matches your desktop',
    enter_code: 'Type the verification code your desktop shows',
    import_desc: 'Your library will be imported from this device.',
    import_btn: 'Import Library',
    cancel: 'Cancel',
    not_found_title: 'Desktop not found',
    check_2: 'Are you on the same network?',
    check_3: 'Is a VPN active on this device?',
    try_again: 'Try Again',
    back: 'Back',
    error_title: 'Scan failed'
  },
  scan: {
    title: 'Scan QR Code',
    cancel: 'Cancel'
  }
};
