// Italian texts of this area; merged into the language table by ../it.ts. A key left out shows
// the English text.
import type { PartialTable } from '../merge';
import type en from './albumPages.en';

const it: PartialTable<typeof en> = {
  album: {
    syncing: 'Sincronizzazione...',
    no_tracks: 'Nessun brano trovato per questo album.',
    more: 'Altro',
    less: 'Meno',
    label: 'Etichetta',
    release: 'Pubblicazione',
    media: 'Supporto',
    genre: 'Genere',
    styles: 'Stili',
    libraries: 'Librerie',
    sources: 'Sorgenti',
    copied: 'Copiato!',
    copy_debug_json: 'Copia JSON di debug',
    reingest_metadata: 'Reimporta i metadati dei file',
    resolve_description:
      'La sorgente principale di questo album non è disponibile. Seleziona una sorgente alternativa.',
    resolve_button: 'Risolvi',
    resolve_no_sources: 'Nessuna sorgente alternativa disponibile.'
  },
  artist: {
    unknown: 'Sconosciuto'
  },
  search: {
    subtitle: 'Risultati della ricerca',
    show_hidden: 'Mostra nascosti',
    offline_mode: 'La modalità offline è attiva',
    global_offline: 'Al momento sei offline',
    unreachable: 'Alcune librerie non sono raggiungibili',
    nothing_found: 'Non è stato trovato nulla :/',
    show_remote: 'Mostra contenuti remoti',
    placeholder: 'Cerca brano, album, artista.',
    loading: 'Caricamento...'
  }
};
export default it;
