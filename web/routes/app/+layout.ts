import { mainLayoutLoad } from '$shell/frame/mainLayout';

export const load = () => mainLayoutLoad();
