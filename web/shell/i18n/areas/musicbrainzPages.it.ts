// Italian texts of this area; merged into the language table by ../it.ts.
export default {
  musicbrainz: {
    pick_release_group: 'Scegli un gruppo di pubblicazioni',
    pick_release: 'Scegli una pubblicazione',
    cancel: 'Annulla',
    confirm: 'Applica abbinamento',
    no_releases: 'Questo gruppo di pubblicazioni non ha pubblicazioni.',
    applying: 'Applicazione in corso...',
    search_no_results: 'Nessun risultato su MusicBrainz.',
    search_error: 'La ricerca su MusicBrainz non è riuscita',
    load_releases_error: 'Non è stato possibile caricare le pubblicazioni',
    load_recordings_error: 'Non è stato possibile caricare i brani di questa pubblicazione',
    apply_match_error: "Non è stato possibile applicare l'abbinamento",
    search_context: 'Abbinamento',
    back: 'Indietro',
    retry: 'Riprova',
    copy: 'Copia',
    dismiss: 'Chiudi',
    search_title: "Titolo dell'album",
    search_artist: 'Artista',
    search: 'Cerca',
    local_track: 'Il tuo brano',
    matched_recording: 'Brano MusicBrainz',
    match_position: 'per posizione',
    match_title: 'per titolo',
    match_none: 'non abbinato'
  },
  album: {
    enrich_metadata: 'Arricchisci con i metadati di MusicBrainz',
    enriching_metadata: 'Arricchimento...',
    download_cover: 'Scarica copertina',
    downloading_cover: 'Download in corso...'
  }
};
