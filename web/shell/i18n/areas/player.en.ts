// English texts of this area; merged into the language table by ../en.ts.
export default {
  history: {
    empty: 'No listening history yet.',
    play: 'Play'
  },
  queue: {
    empty: 'Playlist is empty.',
    enqueue_from_here: 'Enqueue from here'
  },
  player: {
    go_to_album: 'Go to Album',
    go_to_artist: 'Go to Artist'
  }
};
