// The Italian texts. A key missing here (or left empty) shows the English text.
import type { TextTable } from './en';

import { mergeTables, type PartialTable } from './merge';
import libraryStatus from './areas/libraryStatus.it';
import libraryForms from './areas/libraryForms.it';
import homeBrowse from './areas/homeBrowse.it';
import albumPages from './areas/albumPages.it';
import settingsPages from './areas/settingsPages.it';
import playback from './areas/playback.it';
import player from './areas/player.it';
import musicbrainzPages from './areas/musicbrainzPages.it';
import tools from './areas/tools.it';
import recommendations from './areas/recommendations.it';
import sync from './areas/sync.it';
import errors from './areas/errors.it';
import backup from './areas/backup.it';
import lyrics from './areas/lyrics.it';

const core: PartialTable<TextTable> = {
  dock: {
    home: 'Home',
    browse: 'Sfoglia',
    queue: 'Coda',
    libraries: 'Librerie',
    settings: 'Impostazioni',
    history: 'Cronologia'
  },
  welcome: {
    title: 'Ciao, Collezionista',
    body: 'Benvenuto in Korvel. Inizia aggiungendo una libreria musicale qui sotto.'
  },
  welcome_ssdp: {
    not_found_body: 'Non hai librerie DLNA. Purtroppo Korvel necessita di DLNA per la ricerca musicale.'
  },
  album: {
    disc: 'disco',
    discs: 'dischi',
    tracks: 'brani'
  },
  scan_network: {
    searching: 'Ricerca di Korvel desktop sulla tua rete...',
    found_title: 'Korvel Desktop Trovato',
    check_1: 'Korvel desktop è in esecuzione?'
  },
  settings: {
    audio_output: 'Uscita Audio'
  },
  download: {
    empty: 'Nessun download in corso.',
    kept_prefix: 'Album disponibili offline su questo computer: ',
    kept_link: 'Mostrali',
    none_kept:
      'Nessun album è ancora disponibile offline: il pulsante di download nella pagina di un album lo salva su questo computer.',
    title: 'Download',
    unknown_title: 'Titolo Sconosciuto',
    unknown_artist: 'Artista Sconosciuto'
  },
  libraries: {
    synced_devices: 'Dispositivi Sincronizzati'
  },
  library_manage: {
    title: 'Backup e Sincronizzazione',
    open_data_folder: 'Apri cartella dati',
    device: 'Dispositivo'
  },
  stats_folders: 'Cartelle',
  stats_ingest: 'Importazione',
  stats_active: 'Attive',
  stats_missing: 'Mancanti',
  stats_pending: 'In attesa',
  stats_quick: 'Parziale',
  stats_complete: 'Completate',
  stats_failed: 'Errore',
  operation_waiting: 'In attesa',
  operation_scanning: 'Scansione',
  operation_ingesting: 'Importazione',
  operation_enriching: 'Arricchimento',
  operation_idle: 'Inattivo',
  library_detail: {
    enrich: 'Arricchisci',
    enrich_hint: 'Recupera da MusicBrainz i metadati degli album abbinati.',
    stop_enrich: 'Ferma',
    stopping_enrich: 'Arresto in corso...'
  },
  browse: {
    open_any_album_prefix: 'Apri un album qualsiasi e tocca il pulsante ',
    open_any_album_suffix: ' per trovare musica simile.',
    remove_from_recommendations: 'Rimuovi dai consigli',
    resolution_status: {
      'manual-resolution-needed': 'Risoluzione manuale necessaria'
    }
  }
};

const it: PartialTable<TextTable> = mergeTables(
  core,
  libraryStatus,
  libraryForms,
  homeBrowse,
  albumPages,
  settingsPages,
  playback,
  player,
  musicbrainzPages,
  tools,
  recommendations,
  sync,
  errors,
  backup,
  lyrics
);

export default it;
