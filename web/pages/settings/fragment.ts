// A settings address may name a section in its fragment (`/app/settings#output`).

/** Scrolls the element that the fragment names into view; a fragment naming nothing does nothing. */
export function scrollToFragment(hash: string, root: Document = document): void {
  const id = decodeURIComponent(hash.replace(/^#/, ''));
  if (!id) return;
  root.getElementById(id)?.scrollIntoView({ behavior: 'smooth' });
}
