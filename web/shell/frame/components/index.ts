// The shared page components.
export { default as PageHeader } from './PageHeader.svelte';
export { default as PageSection } from './PageSection.svelte';
export { default as SettingsSection } from './SettingsSection.svelte';
export { default as ItemListPage } from './ItemListPage.svelte';
export { default as Notice } from './Notice.svelte';
export { default as Popover } from './Popover.svelte';
export { default as OverlayPanel } from './OverlayPanel.svelte';
export { default as TrackRow } from './TrackRow.svelte';
export { default as AlbumCard } from './AlbumCard.svelte';
export { default as CategoryTile } from './CategoryTile.svelte';
