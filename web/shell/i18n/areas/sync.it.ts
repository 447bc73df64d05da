// Italian texts of this area; merged into the language table by ../it.ts.
export default {
  import: {
    title: 'Aggiornamento Database',
    failed: 'Importazione Fallita',
    ready: 'Tutti i sistemi pronti.',
    scan_again: 'Scansiona di nuovo',
    done: 'Fatto. Andiamo.',
    confirm_before: 'Importare la libreria di ',
    confirm_after: '? I suoi album, playlist e librerie vengono aggiunti a questa.',
    confirm: 'Importa',
    cancel: 'Annulla',
    try_again: 'Riprova',
    find_on_network: "Trova l'altro computer nella rete",
    errors: {
      missing:
        "Non è indicato nessun computer da cui importare. Riapri l'importazione dal link dell'altro computer, oppure trovalo nella rete.",
      unreachable:
        "L'altro computer non è raggiungibile. Controlla che Korvel sia aperto lì e che i due computer siano sulla stessa rete, poi riprova.",
      stopped: "L'altro computer ha smesso di rispondere prima di consegnare la sua libreria. Riprova.",
      busy: "L'altro computer sta ancora preparando la sua libreria. Riprova tra {seconds} s.",
      wrong_code:
        "L'altro computer ha rifiutato il codice. Digita il codice che mostra ora la sua pagina Dispositivi Sincronizzati.",
      paused:
        "Sono stati provati troppi codici sbagliati: l'altro computer ha sospeso l'abbinamento per {seconds} s e ha estratto un nuovo codice. Finita la pausa, digita il nuovo codice che mostra la sua pagina Dispositivi Sincronizzati.",
      refused:
        "L'altro computer ha inviato una libreria che questo Korvel non può accogliere ({reason}). Non è cambiato nulla.",
      failed: "L'importazione non si è potuta completare. Riprova."
    },
    summary: {
      added: 'Aggiunti: {albums} album, {tracks} brani, {playlists} playlist.',
      skipped: '{count} elementi già presenti su questo computer sono rimasti come erano.',
      libraries_kept: '{count} librerie già presenti su questo computer sono rimaste come erano.',
      folder_albums:
        "{count} album di cartelle dell'altro computer sono rimasti lì: i loro file sono su quel computer.",
      entries: '{count} voci di playlist di quegli album sono rimaste indietro.',
      likes: "I preferiti restano sull'altro computer ({count}).",
      password_needed: 'La condivisione {name} ha bisogno della sua password su questo computer per suonare:',
      password_label: 'Password',
      password_save: 'Salva',
      password_saved: 'Salvata: la condivisione suona.',
      password_failed: 'Non è stato possibile salvare la password nel portachiavi.'
    }
  },
  scan_network: {
    title: 'Sincronizza Desktop',
    verification_code: 'Codice di Verifica',
    confirm_match: 'Verifica che corrisponda al tuo desktop',
    enter_code: 'Digita il codice di verifica mostrato dal tuo desktop',
    import_desc: 'La tua libreria verrà importata da questo dispositivo.',
    import_btn: 'Importa Libreria',
    cancel: 'Annulla',
    not_found_title: 'Desktop non trovato',
    check_2: 'Sei sulla stessa rete?',
    check_3: 'È attiva una VPN su questo dispositivo?',
    try_again: 'Riprova',
    back: 'Indietro',
    error_title: 'Scansione fallita'
  },
  scan: {
    title: 'Scansiona Codice QR',
    cancel: 'Annulla'
  }
};
