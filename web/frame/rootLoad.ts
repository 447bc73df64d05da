// The root layout's load and the redirect of `/`: what the route table needs above the pages.
import { redirect } from '@sveltejs/kit';
import { buildConstants, appVersion, home } from '$shell/buildConstants';

/** The root layout's data: version, home address and the build constants. */
export function rootLayoutData() {
  console.info('LAYOUT ROOT |', { appVersion, home });
  return { appVersion, home, ...buildConstants };
}

/** `/`: on to `home`, keeping the query text. */
export function rootRedirect(homePath: string, url: URL): never {
  redirect(302, `${homePath}${url.search}`);
}
