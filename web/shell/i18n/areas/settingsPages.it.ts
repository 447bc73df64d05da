// Italian texts of the settings, welcome and chat pages; merged into the language table by
// ../it.ts. A key left out shows the English text.
import type { PartialTable } from '../merge';
import type en from './settingsPages.en';

const it: PartialTable<typeof en> = {
  welcome: {
    subtitle: 'Il tuo hub musicale personale è pronto.',
    section_library: 'Gestione Libreria'
  },
  welcome_ssdp: {
    scanning_title: 'Ricerca di librerie di rete',
    scanning_body: 'Attendi qualche secondo...',
    found_title: 'Librerie di rete trovate',
    found_body: 'Il contenuto non è ancora stato caricato.',
    found_link: 'Vai a Librerie per importarle',
    offline_title: 'Dispositivo offline',
    offline_body: 'Connettiti a una rete per trovare librerie DLNA e altoparlanti.',
    not_found_title: 'Nessuna libreria trovata',
    help_link: 'Chiedi aiuto'
  },
  settings: {
    title: 'Impostazioni',
    themes: 'Temi',
    advanced: 'Avanzate'
  },
  chat: {
    ask_anything: 'Chiedimi qualsiasi cosa...',
    type_question: 'Scrivi la tua domanda...',
    send: 'Invia',
    back: "Torna all'app",
    error: 'Errore:'
  }
};
export default it;
