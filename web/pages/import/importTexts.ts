// The import page's texts for a failure and for the summary of a finished import, filled in from
// the language table's templates ("{seconds}", "{count}" and the like).
import type { ImportFailure, ImportSummary } from '$services';

type Templates = Record<string, string>;

function fill(template: string, values: Record<string, string | number>): string {
  return template.replace(/\{(\w+)\}/g, (whole, name: string) => (name in values ? String(values[name]) : whole));
}

/** The text for a failure of the import, in the language of the table. */
export function failureText(errors: Templates, failure: ImportFailure): string {
  const template = errors[failure.kind] ?? errors.failed;
  return fill(template, { seconds: failure.seconds ?? 30, reason: failure.reason ?? '' });
}

/** One line for each thing the user should know of a finished import; nothing for a zero. */
export function summaryLines(texts: Templates, summary: ImportSummary): string[] {
  const skipped = Object.values(summary.skipped).reduce((sum, count) => sum + count, 0);
  const lines = [
    fill(texts.added, {
      albums: summary.added.albums,
      tracks: summary.added.tracks,
      playlists: summary.added.playlists
    })
  ];
  const counted: [string, number][] = [
    ['skipped', skipped],
    ['libraries_kept', summary.librariesKept],
    ['folder_albums', summary.folderAlbumsLeftBehind],
    ['entries', summary.entriesLeftBehind],
    ['likes', summary.likesLeftBehind]
  ];
  for (const [key, count] of counted) if (count > 0) lines.push(fill(texts[key], { count }));
  return lines;
}
