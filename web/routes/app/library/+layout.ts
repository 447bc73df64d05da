export const load = () => ({ showTopHeader: false });
