// English texts of the backup, restore and reset cards; merged into the language table by ../en.ts.
export default {
  backup: {
    title: 'Backup / Restore',
    no_folder: 'No backup folder selected',
    change: 'Change',
    select_folder: 'Select Folder',
    previous: 'Previous backup:',
    albums: 'albums',
    tracks: 'tracks',
    likes: 'likes',
    offline: 'offline',
    restore: 'Restore',
    run: 'Backup',
    restore_file: 'Restore from file',
    file_filter: 'JSON Database',
    backing_up: 'Backing up...',
    restoring: 'Restoring...',
    restore_question: 'All changes since last backup will be lost forever. Do you want to proceed?',
    restored: 'Database restored successfully!',
    missing_title: 'Libraries to add again',
    missing_body:
      'The restored albums come from these libraries, which this computer did not have. Until a library is added, its albums show as offline.',
    restored_network: 'Added back from the backup.',
    restored_smb: 'Added back from the backup: enter its password on its page.',
    folder_again: 'Add this folder again',
    folder_added: 'Added again.',
    not_in_backup: 'The backup does not hold this library: add it again.',
    open_library: 'Open',
    add_library: 'Add a library',
    types: {
      dlna: 'Media server',
      smb: 'SMB share',
      filesystem: 'Folder',
      unknown: 'Library'
    }
  },
  reset_database: {
    title: 'Reset Database',
    body: 'The database will be exported and then deleted.',
    destination: 'Export destination:',
    question: 'Are you sure you want to reset the database? This action cannot be undone.',
    done: 'Database exported and reset successfully.'
  }
};
