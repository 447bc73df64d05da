// Italian texts of the recommendation pages; merged into the language table by ../it.ts.
export default {
  browse: {
    similar_to: 'Simili a',
    no_recommendations: 'Ancora nessun consiglio.',
    refresh_recommendations: 'Aggiorna i consigli',
    based_on: 'Basati su',
    recommended: 'Consigliati'
  }
};
