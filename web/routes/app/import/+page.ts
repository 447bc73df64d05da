import { importLoad } from '$pages/import/load';

export const load = ({ url }) => importLoad(url);
