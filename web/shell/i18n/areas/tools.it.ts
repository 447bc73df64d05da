// Italian texts of this area; merged into the language table by ../it.ts. A key left out shows
// the English text.
import type { PartialTable } from '../merge';
import type en from './tools.en';

const it: PartialTable<typeof en> = {
  debug: {
    title: 'Amplificazione Audio (Debug)',
    changes_apply: 'Le modifiche verranno applicate al prossimo brano',
    perceptual_loudness: 'Loudness Percettivo',
    db_gain: 'Guadagno dB',
    reset_defaults: 'Ripristina impostazioni predefinite'
  },
  dlna_setup: {
    title: 'Configura Server Musicale',
    desc: 'Seleziona le cartelle che contengono i tuoi file musicali. Creeremo un server DLNA locale compatibile con Sonos, Heos e Smart TV.',
    no_folders: 'Nessuna cartella selezionata',
    add_folder: '+ Aggiungi Cartella',
    start_server: 'Avvia Server',
    configuring: 'Configurazione MiniDLNA...',
    success: 'Server avviato con successo!',
    error: "Errore durante l'avvio del server:",
    stop_server: 'Ferma Server',
    stopping: 'Arresto del server...',
    stopped: 'Server fermato.',
    back: 'Indietro'
  }
};
export default it;
