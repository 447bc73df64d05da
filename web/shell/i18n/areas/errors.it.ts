// Italian texts of failures shown to people; merged into the language table by ../it.ts.
export default {
  errors: {
    failed: {
      library_scan: 'La ricerca di questa libreria in rete non è riuscita.',
      smb_connectivity: 'Korvel non ha raggiunto la condivisione SMB.',
      smb_proxy_restart: 'Non è stato possibile riavviare la connessione SMB.',
      search_index: "Non è stato possibile ricostruire l'indice di ricerca.",
      delete_library: 'Non è stato possibile eliminare la libreria.',
      ssdp_response: 'Un dispositivo in rete ha inviato una risposta che Korvel non può usare.',
      ssdp_error: 'La ricerca dei dispositivi in rete non è riuscita.',
      ssdp_panel_scan: 'La ricerca dei lettori in rete non è riuscita.',
      welcome_ssdp_scan: 'La ricerca dei server multimediali in rete non è riuscita.',
      recommend_journey: 'Non è stato possibile trovare album simili.',
      album_resolve: "Non è stato possibile abbinare l'album alle sue fonti.",
      album_resync_from_source: "Non è stato possibile rileggere l'album dalla sua fonte.",
      album_advanced_enrich: "Non è stato possibile scaricare i dettagli dell'album da MusicBrainz.",
      album_cover_download: 'Non è stato possibile scaricare la copertina.',
      album_advanced_cover_download: 'Non è stato possibile scaricare la copertina.',
      post_reconcile_refresh: "Non è stato possibile aggiornare l'album dopo l'abbinamento.",
      musicbrainz_apply_match: "Non è stato possibile applicare l'abbinamento MusicBrainz.",
      refresh_recommendations: 'Non è stato possibile aggiornare i consigli.',
      restore_from_backup: 'Non è stato possibile ripristinare il backup.',
      restore_from_file: 'Non è stato possibile ripristinare il file di backup.',
      scanner_cancel: 'Non è stato possibile fermare lo scanner di codici.',
      settings_ai_recommendations: 'Non è stato possibile salvare le impostazioni dei consigli.',
      home_random_picks: 'Non è stato possibile caricare le scelte casuali.',
      sync_server: 'Non è stato possibile modificare il server di sincronizzazione.',
      browse_albums: 'Non è stato possibile leggere gli album di questo elenco.',
      add_folder_library: 'Non è stato possibile aggiungere la libreria della cartella.',
      lyrics_lookup: 'Non è stato possibile scaricare il testo.',
      playback: 'La riproduzione non è riuscita.',
      unknown: 'Qualcosa è andato storto.'
    },
    todo: {
      offline: 'Questo computer non è in rete: collegalo e riprova.',
      network: 'Controlla che la rete e il server siano accesi, poi riprova.',
      answer: 'Il server ha inviato una risposta che Korvel non sa leggere. Riprova più tardi.',
      other: 'Riprova. Se continua a non riuscire, il log contiene i dettagli.'
    },
    repeated: 'volte'
  }
};
