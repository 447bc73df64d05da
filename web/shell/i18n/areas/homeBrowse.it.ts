// Italian texts of this area; merged into the language table by ../it.ts. A key left out shows
// the English text.
import type { PartialTable } from '../merge';
import type en from './homeBrowse.en';

const it: PartialTable<typeof en> = {};
export default it;
