import { welcomeRedirect } from '$pages/welcome/load';

export const load = () => welcomeRedirect();
