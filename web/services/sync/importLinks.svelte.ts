// Import links that reach the running program: the import page watches the count, so a link
// that arrives while the page is already shown (the same link again included) replaces what it
// shows and asks the user again.
export const arrivedImportLink: { address: string | null; count: number } = $state({ address: null, count: 0 });

export function announceImportLink(address: string): void {
  arrivedImportLink.address = address;
  arrivedImportLink.count += 1;
}
