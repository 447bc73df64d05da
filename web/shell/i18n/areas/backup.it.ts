// Italian texts of the backup, restore and reset cards; merged into the language table by ../it.ts.
export default {
  backup: {
    title: 'Backup / Ripristino',
    no_folder: 'Nessuna cartella di backup scelta',
    change: 'Cambia',
    select_folder: 'Scegli cartella',
    previous: 'Backup precedente:',
    albums: 'album',
    tracks: 'brani',
    likes: 'preferiti',
    offline: 'offline',
    restore: 'Ripristina',
    run: 'Backup',
    restore_file: 'Ripristina da file',
    file_filter: 'Database JSON',
    backing_up: 'Backup in corso...',
    restoring: 'Ripristino in corso...',
    restore_question: "Tutte le modifiche dall'ultimo backup andranno perse per sempre. Vuoi procedere?",
    restored: 'Database ripristinato!',
    missing_title: 'Librerie da aggiungere di nuovo',
    missing_body:
      'Gli album ripristinati vengono da queste librerie, che questo computer non aveva. Finché una libreria non è aggiunta, i suoi album risultano offline.',
    restored_network: 'Aggiunta di nuovo dal backup.',
    restored_smb: 'Aggiunta di nuovo dal backup: inserisci la sua password nella sua pagina.',
    folder_again: 'Aggiungi di nuovo questa cartella',
    folder_added: 'Aggiunta di nuovo.',
    not_in_backup: 'Il backup non contiene questa libreria: aggiungila di nuovo.',
    open_library: 'Apri',
    add_library: 'Aggiungi una libreria',
    types: {
      dlna: 'Server multimediale',
      smb: 'Condivisione SMB',
      filesystem: 'Cartella',
      unknown: 'Libreria'
    }
  },
  reset_database: {
    title: 'Azzera database',
    body: 'Il database sarà esportato e poi eliminato.',
    destination: 'Destinazione:',
    question: "Vuoi davvero azzerare il database? L'operazione non si può annullare.",
    done: 'Database esportato e azzerato.'
  }
};
