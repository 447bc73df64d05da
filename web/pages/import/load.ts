// The import page takes its peer's address from the query.
export function importLoad(url: URL): { src: string | null } {
  return { src: url.searchParams.get('src') };
}
