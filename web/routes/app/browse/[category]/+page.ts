import { browseCategoryLoad } from '$pages/browse/load';

export const load = ({ params }) => browseCategoryLoad(params.category);
