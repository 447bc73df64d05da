// Backup documents written by the test itself: a large one of generated records under one
// identifier prefix, so what a restore left behind shows which document it came from.

export function largeBackup(prefix: string, albums: number, perAlbum: number, version: number) {
  const artists = Array.from({ length: Math.ceil(albums / 10) }, (_, i) => ({
    artistId: `${prefix}-artist-${i}`,
    name: `Artist ${i}`
  }));
  const albumRecords = Array.from({ length: albums }, (_, a) => ({
    albumId: `${prefix}-album-${String(a).padStart(5, '0')}`,
    artistId: artists[a % artists.length].artistId,
    title: `Album ${a}`,
    albumartist: `Artist ${a % artists.length}`,
    libraryIds: [`${prefix}-library`],
    sourceIds: [`dlna::${prefix}-library::${a}`],
    year: 1960 + (a % 60),
    genre: ['Rock'],
    tracks: perAlbum
  }));
  const tracks = albumRecords.flatMap((album, a) =>
    Array.from({ length: perAlbum }, (_, t) => ({
      trackId: `${prefix}-track-${a}-${t}`,
      albumId: album.albumId,
      artistId: album.artistId,
      title: `Song ${a} ${t} of the generated shelf`,
      artist: album.albumartist,
      album: album.title,
      track: t + 1,
      duration: 180 + t,
      container: 'FLAC',
      href: `http://127.0.0.1:9/${a}/${t}.flac`
    }))
  );
  const likes = albumRecords.slice(0, 50).map((album, i) => ({ id: i + 1, itemId: album.albumId, type: 'album' }));
  const playbackHistory = tracks
    .slice(0, 500)
    .map((track, i) => ({ id: i + 1, trackId: track.trackId, albumId: track.albumId, timestamp: i }));
  return {
    version,
    export_date: new Date().toISOString(),
    total_albums: albumRecords.length,
    total_tracks: tracks.length,
    total_artists: artists.length,
    total_likes: likes.length,
    total_offline_albums: 0,
    total_folders: 0,
    artists,
    albums: albumRecords,
    tracks,
    playlists: [],
    playlistTracks: [],
    lyrics: [],
    likes,
    playbackHistory,
    downloads: [],
    folders: []
  };
}
