// The page's head as the build writes it: the window's own scheme answers the page's requests one
// after another, in the order the page asks for them.

const STYLE_SHEET = /<link\b[^>]*\brel="stylesheet"[^>]*>\s*/g;
const SCRIPT_PRELOAD = /<link\b[^>]*\brel="modulepreload"/;

/**
 * `html` with the style sheets of its head moved ahead of its first script preload, in their own
 * order. The document's parse waits for the style sheets: asked for after every preloaded script,
 * they came only once all of those had been served.
 */
export function styleSheetsFirst(html: string): string {
  const headEnd = html.indexOf('</head>');
  if (headEnd < 0) return html;
  const head = html.slice(0, headEnd);
  const sheets = head.match(STYLE_SHEET);
  if (!sheets) return html;
  const rest = head.replace(STYLE_SHEET, '');
  const firstPreload = rest.search(SCRIPT_PRELOAD);
  if (firstPreload < 0) return html;
  const moved = sheets.map((sheet) => sheet.trim() + '\n\t\t').join('');
  return rest.slice(0, firstPreload) + moved + rest.slice(firstPreload) + html.slice(headEnd);
}
