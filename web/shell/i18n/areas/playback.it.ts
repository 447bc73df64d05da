// Italian texts of this area; merged into the language table by ../it.ts. A key left out shows
// the English text.
import type { PartialTable } from '../merge';
import type en from './playback.en';

const it: PartialTable<typeof en> = {
  player_notice: {
    no_audio_output: 'Nessuna uscita audio',
    renderer_gone_before: 'Il renderer ',
    renderer_gone_after: ' non risponde più; la musica continua qui'
  }
};
export default it;
