// Album recommendations: building, storing and the in-progress marks.
export {
  anyBuildingRecommendations,
  isBuildingRecommendations,
  markBuildingRecommendations,
  unmarkBuildingRecommendations
} from './building.svelte';
export { buildRecommendations, planRecommendationQueries } from './build';
export { requestChatCompletion, stripCodeFence } from './chatCompletion';
export { addRecommendation, latestRecommendation, listCompletedRecommendations, removeRecommendedAlbum } from './table';
export type { RecommendationQuery, RecommendationRecord, RecommendedAlbum, SeedItem } from './types';
