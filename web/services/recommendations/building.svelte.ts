// The albums whose recommendations are being built: held in memory only, empty at every start,
// and reactive, so the album page, its recommendations page and the top bar redraw on a change.
import { SvelteSet } from 'svelte/reactivity';

const building = new SvelteSet<string>();

export function isBuildingRecommendations(albumId: string): boolean {
  return building.has(albumId);
}
export function markBuildingRecommendations(albumId: string): void {
  building.add(albumId);
}
export function unmarkBuildingRecommendations(albumId: string): void {
  building.delete(albumId);
}
export function anyBuildingRecommendations(): boolean {
  return building.size > 0;
}
