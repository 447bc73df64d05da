// English texts of this area; merged into the language table by ../en.ts.
export default {
  player_notice: {
    no_audio_output: 'No audio output',
    renderer_gone_before: 'Renderer ',
    renderer_gone_after: ' is gone; playing here'
  }
};
