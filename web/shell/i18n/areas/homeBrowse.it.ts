// Italian texts of the home and browse pages; merged into the language table by ../it.ts. A key
// left out shows the English text.
import type { PartialTable } from '../merge';
import type en from './homeBrowse.en';

const it: PartialTable<typeof en> = {
  home: {
    refresh: 'Aggiorna',
    empty: 'Ancora nessun album da scegliere: qui compaiono gli album di almeno 6 brani di una libreria attiva.',
    offline_title: 'Questo computer non è in rete',
    offline_body:
      'La Home mostra gli album delle librerie di cartelle e quelli disponibili offline. Gli album dei server multimediali e delle condivisioni SMB tornano con la rete.',
    offline_empty: 'Nessuna libreria di cartelle e nessun album offline ha album da mostrare.',
    latest_random_picks: 'Ultime Scelte Casuali'
  },
  browse: {
    latest_albums: 'Ultimi Album',
    recent_tracks: 'Brani Recenti',
    history: 'Cronologia',
    queue: 'Coda',
    liked_albums: 'Album Preferiti',
    listen_later: 'Ascolta Dopo',
    nothing_saved: 'Niente salvato per dopo.',
    groups: {
      offline: 'Offline',
      liked: 'Preferiti',
      listen_later: 'Ascolta Dopo',
      latest_listened_albums: 'Ultimi Album Ascoltati',
      latest_added: 'Ultimi Aggiunti',
      playlist: 'Playlist',
      coming_soon: '(in arrivo)',
      lps: 'LP',
      eps: 'EP e Singoli',
      live: 'Live',
      compilations: 'Compilation',
      collections: 'Raccolte',
      box_sets: 'Cofanetti',
      missing_mbid: 'Tag MB mancanti',
      incomplete_lps: 'LP Incompleti',
      sync_failed: 'Errori di Importazione / Arricchimento',
      duplicates: 'Duplicati tra Librerie',
      folder_duplicates: 'Duplicati tra Cartelle',
      missing_sources: 'Sorgenti Mancanti'
    },
    sections: {
      personal: 'Personale',
      organize: 'Organizza',
      format: 'Formato',
      genre: 'Genere'
    },
    genres: {
      classical: 'Classica',
      rock: 'Rock',
      pop: 'Pop',
      electronic: 'Elettronica',
      jazz_blues: 'Jazz e Blues',
      hip_hop_rnb: 'Hip-Hop / R&B',
      folk_world: 'Folk / World',
      stage_screen: 'Teatro e Cinema',
      childrens_religious: 'Bambini / Religiosa',
      non_music: 'Non Musica'
    },
    formats: {
      lps: 'LP',
      eps: 'EP e Singoli',
      box_sets: 'Cofanetti',
      vinyl: 'Vinile'
    },
    types: {
      studio: 'Studio',
      live: 'Live',
      compilations: 'Compilation',
      collections: 'Raccolte',
      soundtracks: 'Colonne Sonore',
      dj_mixes: 'DJ Mix',
      remix_albums: 'Album di Remix',
      rock_operas: 'Opere Rock',
      audiobooks: 'Audiolibri',
      interviews: 'Interviste',
      demos: 'Demo'
    },
    categories: {
      eps: 'EP/Singoli',
      lps: 'LP',
      offline: 'Album Offline',
      'latest-albums': 'Ultimi Album',
      'box-sets': 'Cofanetti',
      vinyl: 'Vinile',
      live: 'Live',
      compilations: 'Compilation',
      collections: 'Raccolte',
      classical: 'Classica',
      rock: 'Rock',
      pop: 'Pop',
      electronic: 'Elettronica',
      'jazz-blues': 'Jazz e Blues',
      'hip-hop-rnb': 'Hip-Hop / R&B',
      'folk-world': 'Folk / World',
      'stage-screen': 'Teatro e Cinema',
      'childrens-religious': 'Bambini / Religiosa',
      'non-music': 'Non Musica',
      'missing-mbid': 'ID MusicBrainz Mancante',
      'incomplete-lps': 'LP Incompleti',
      'missing-release-type': 'Tipo di Pubblicazione Mancante',
      'missing-sources': 'Sorgenti Mancanti',
      'sync-failed': 'Errori di Importazione / Arricchimento',
      'ingest-failed': 'Importazioni Fallite',
      'remix-albums': 'Album di Remix',
      'rock-operas': 'Opere Rock',
      audiobooks: 'Audiolibri',
      interviews: 'Interviste',
      demos: 'Demo',
      studio: 'Studio'
    }
  }
};
export default it;
