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
    cancel: 'Cancel'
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
