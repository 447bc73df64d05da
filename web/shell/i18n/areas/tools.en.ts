// English texts of this area (the amplification lab and the media server set-up); merged into
// the language table by ../en.ts.
export default {
  debug: {
    title: 'Audio Amplify (Debug)',
    changes_apply: 'Changes apply on next track load',
    perceptual_loudness: 'Perceptual Loudness',
    db_gain: 'dB Gain',
    reset_defaults: 'Reset to defaults'
  },
  dlna_setup: {
    title: 'Setup Music Server',
    desc: 'Select the folders containing your music files. We will create a local DLNA server compatible with Sonos, Heos, and Smart TVs.',
    no_folders: 'No folders selected yet',
    add_folder: '+ Add Folder',
    start_server: 'Start Server',
    configuring: 'Configuring MiniDLNA...',
    success: 'Server started successfully!',
    error: 'Error starting server:',
    stop_server: 'Stop Server',
    stopping: 'Stopping the server...',
    stopped: 'Server stopped.',
    back: 'Back'
  }
};
