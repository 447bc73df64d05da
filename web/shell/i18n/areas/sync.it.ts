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
    cancel: 'Annulla'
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
