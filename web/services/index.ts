// What the interface calls of the services, one folder each: backup and restore with the
// database document, covers, lyrics, offline downloads, album recommendations and the sync with
// a second device (with the deep-link listener). The MusicBrainz enrichment is wired into the
// library's jobs by the main layout.
export * from './backup';
export * from './covers';
export * from './lyrics';
export * from './downloads';
export * from './recommendations';
export * from './sync';
