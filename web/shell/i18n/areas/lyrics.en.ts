// English texts of the lyrics panel; merged into the language table by ../en.ts.
export default {
  lyrics: {
    searching: 'Searching for lyrics…',
    searching_service: 'Asking LRCLIB for lyrics…',
    none_saved: 'No lyrics saved for this track yet.',
    not_found: 'No lyrics found for this track.',
    fetch: 'Fetch from LRCLIB'
  }
};
