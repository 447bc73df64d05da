export const load = () => ({ showTopHeader: false, showPlayer: false });
