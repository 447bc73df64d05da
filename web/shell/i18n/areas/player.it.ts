// Italian texts of this area; merged into the language table by ../it.ts. A key left out shows
// the English text.
import type { PartialTable } from '../merge';
import type en from './player.en';

const it: PartialTable<typeof en> = {
  history: {
    empty: 'Nessuna cronologia di ascolto.',
    play: 'Riproduci'
  },
  queue: {
    empty: 'La playlist è vuota.',
    enqueue_from_here: 'Accoda da qui'
  },
  player: {
    go_to_album: "Vai all'album",
    go_to_artist: "Vai all'artista"
  }
};
export default it;
