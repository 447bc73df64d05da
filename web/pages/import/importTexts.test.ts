// The import page's texts: every failure and summary line filled in, in both languages, with no
// pairing code, address or placeholder left in them.
import { describe, expect, it } from 'vitest';
import en from '$shell/i18n/en';
import italian from '$shell/i18n/it';
import { ImportFailure, type ImportFailureKind, type ImportSummary } from '$services';
import { failureText, summaryLines } from './importTexts';

const languages = [
  ['English', en.import],
  ['Italian', italian.import as typeof en.import]
] as const;

describe('the import texts', () => {
  it.each(languages)('in %s, every failure is worded without a code, an address or a placeholder', (_, texts) => {
    for (const kind of Object.keys(en.import.errors) as ImportFailureKind[]) {
      const text = failureText(texts.errors, new ImportFailure(kind, 'x', { seconds: 42, reason: 'r' }));
      expect(text).not.toMatch(/[{}]|https?:|code=/);
      if (kind === 'paused' || kind === 'busy') expect(text).toContain('42 s');
    }
  });

  it.each(languages)('in %s, the summary names what came and only what stayed behind', (_, texts) => {
    const summary: ImportSummary = {
      added: { artists: 1, albums: 2, tracks: 30, playlists: 1, lyrics: 0, playlistTracks: 5 },
      skipped: { artists: 1, albums: 0, tracks: 0, playlists: 0, lyrics: 0 },
      librariesAdded: 2,
      librariesKept: 0,
      passwordNeeded: [],
      entriesLeftBehind: 4,
      folderAlbumsLeftBehind: 9,
      likesLeftBehind: 0
    };
    const lines = summaryLines(texts.summary, summary);
    expect(lines).toHaveLength(4);
    expect(lines[0]).toMatch(/2 .*30 .*1 /);
    expect(lines.join(' ')).toMatch(/\b9\b/);
    expect(lines.join(' ')).not.toMatch(/[{}]/);
  });
});
