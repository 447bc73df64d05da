import { mainLayoutLoad } from '$frame/mainLayout';

export const load = () => mainLayoutLoad();
