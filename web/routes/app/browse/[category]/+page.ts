import { browseCategoryLoad } from '$shell/frame/routeLoads';

export const load = ({ params }) => browseCategoryLoad(params.category);
