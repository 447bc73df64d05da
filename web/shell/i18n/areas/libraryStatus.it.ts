// Italian texts of this area; merged into the language table by ../it.ts. A key left out shows
// the English text.
import type { PartialTable } from '../merge';
import type en from './libraryStatus.en';

const it: PartialTable<typeof en> = {
  left_out: {
    title: 'Esclusi',
    count_suffix: ' cartelle o file sono stati esclusi dalla libreria.',
    copy: "Copia l'elenco",
    copied: 'Elenco copiato!',
    reasons: {
      permission: 'Non leggibile: permesso negato',
      name: 'Il nome non è testo valido: rinominalo per leggerlo',
      unreadable: 'Il file non è leggibile o non è audio',
      vanished: 'Il file è scomparso prima di poter essere letto'
    }
  }
};
export default it;
