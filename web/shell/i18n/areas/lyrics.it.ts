// Italian texts of the lyrics panel; merged into the language table by ../it.ts.
export default {
  lyrics: {
    searching: 'Ricerca del testo…',
    searching_service: 'Richiesta del testo a LRCLIB…',
    none_saved: 'Nessun testo salvato per questo brano.',
    not_found: 'Nessun testo trovato per questo brano.',
    fetch: 'Scarica da LRCLIB'
  }
};
