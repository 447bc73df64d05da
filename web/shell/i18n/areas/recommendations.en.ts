// English texts of the recommendation pages; merged into the language table by ../en.ts.
export default {
  browse: {
    similar_to: 'Similar to',
    no_recommendations: 'No recommendations yet.',
    refresh_recommendations: 'Refresh recommendations',
    based_on: 'Based on',
    recommended: 'Recommended'
  }
};
