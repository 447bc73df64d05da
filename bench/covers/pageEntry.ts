// The cover benchmark's side in the real window: fills the database with albums whose covers are
// stored, and draws the floor, the same cover files read through the same file route and shown
// as plain images. Reached from the benchmark through `window.korvelCoversBench`.
import { db } from '../../web/library/database';
import { coverBlobUrl } from '../../web/shell/appStorage';
import { markCoverAvailable } from '../../web/services/covers/coverRecords';

const nowIso = () => new Date().toISOString();

/** `total` albums, the first `onArtist` of them by the artist `bench-artist`; `stored` gives each a cover record. */
async function fill(total: number, onArtist: number, stored: boolean): Promise<number> {
  await db.albums.clear();
  await db.covers.clear();
  const albums = Array.from({ length: total }, (_, i) => ({
    albumId: `bench-album-${i}`,
    title: `Album ${i}`,
    albumartist: i < onArtist ? 'Bench' : 'Other',
    artistId: i < onArtist ? 'bench-artist' : `other-${i}`,
    year: 2000 + (i % 20),
    tracks: 1,
    createdAt: new Date(Date.UTC(2020, 0, 1, 0, 0, i)).toISOString(),
    updatedAt: nowIso()
  }));
  await db.albums.bulkPut(albums as never);
  if (stored) for (const album of albums) await markCoverAvailable(album.albumId, [`${album.albumId}-cover.jpg`]);
  return db.albums.count();
}

/** Milliseconds until `count` cover files are read and drawn as images; everything is removed after. */
async function floorDraw(count: number): Promise<number> {
  const box = document.createElement('div');
  box.style.cssText = 'position:fixed;inset:0;display:grid;grid-template-columns:repeat(10,1fr);z-index:9999';
  document.body.appendChild(box);
  const started = performance.now();
  const urls = await Promise.all(Array.from({ length: count }, (_, i) => coverBlobUrl(`bench-album-${i}-cover.jpg`)));
  await Promise.all(
    urls.map((url) => {
      const img = document.createElement('img');
      img.src = url;
      img.style.width = '100%';
      box.appendChild(img);
      return img.decode();
    })
  );
  await new Promise((resolve) => requestAnimationFrame(resolve));
  const ms = performance.now() - started;
  box.remove();
  for (const url of urls) URL.revokeObjectURL(url);
  return ms;
}

(window as unknown as Record<string, unknown>).korvelCoversBench = { fill, floorDraw };
