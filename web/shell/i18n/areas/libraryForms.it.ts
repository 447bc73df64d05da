// Italian texts of this area; merged into the language table by ../it.ts. A key left out shows
// the English text.
import type { PartialTable } from '../merge';
import type en from './libraryForms.en';

const it: PartialTable<typeof en> = {
  library_new: {
    title: 'Nuova Libreria',
    scan_network: 'Scansiona Rete',
    add_folder: 'Aggiungi Cartella',
    add_dlna_manually: 'Aggiungi DLNA (manualmente)',
    smb_share: 'Condivisione SMB'
  },
  library_form: {
    choose_folder: 'Scegli Cartella',
    no_folder: 'Nessuna cartella scelta',
    host: 'Host',
    share: 'Condivisione',
    port: 'Porta',
    port_placeholder: 'predefinita',
    username: 'Nome utente',
    password: 'Password',
    guest_hint: 'Lascia vuoti nome utente e password per l’accesso ospite.',
    dlna_hint: 'Scrivi l’indirizzo del media server; Korvel legge la sua descrizione sulla porta 8200.',
    add: 'Aggiungi Libreria',
    connecting: 'Connessione…',
    scanning: 'Scansione delle cartelle…',
    folders_found: 'Cartelle trovate: ',
    continue: 'Continua',
    scan_failed: 'La scansione non è riuscita: ',
    errors: {
      folder_required: 'Scegli prima una cartella.',
      path_not_absolute: 'Il percorso della cartella deve essere assoluto.',
      host_required: 'Inserisci l’indirizzo del server.',
      host_invalid: 'Inserisci solo un nome host o un indirizzo IP, senza schema, porta o percorso.',
      share_required: 'Inserisci il nome della condivisione.',
      share_invalid: 'Il nome della condivisione non può contenere barre.',
      port_invalid: 'La porta deve essere un numero intero da 0 a 65535.',
      not_media_server: 'Il dispositivo a questo indirizzo non è un media server.'
    }
  },
  libraries: {
    title: 'Librerie',
    add: 'Aggiungi Libreria',
    empty: 'Ancora nessuna libreria.'
  },
  library_detail: {
    folder: 'Cartella',
    share: 'Condivisione',
    proxy: 'Proxy SMB',
    restart_proxy: 'Riavvia Proxy',
    addresses: 'Indirizzi',
    import: 'Importa',
    import_hint: 'Leggi per la prima volta le cartelle di questa libreria e i loro tag.',
    refresh: 'Aggiorna',
    refresh_hint: 'Cerca cartelle nuove, spostate e rimosse, poi leggi ciò che è cambiato.',
    reset: 'Reimposta',
    reset_hint: 'Leggi di nuovo tutte le cartelle di questa libreria.',
    delete: 'Elimina Libreria',
    confirm_delete: 'Elimina definitivamente',
    cancel: 'Annulla',
    last_scanned: 'Ultima scansione: ',
    imported_at: 'Importata: ',
    never: 'mai'
  }
};
export default it;
