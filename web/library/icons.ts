// The download glyph goes by two names: the top bar's indicator calls it ItemTypeIcon, the album
// download toggle DownloadIcon.
export { default as ItemTypeIcon, default as DownloadIcon } from './components/ItemTypeIcon.svelte';
