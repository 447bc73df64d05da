// `/app/welcome`: on to the welcome page of this build.
import { redirect } from '@sveltejs/kit';
import { isBrowser, isMobile } from '$shell/buildConstants';

export function welcomeRedirect(): never {
  redirect(302, isMobile ? '/app/welcome/mobile' : isBrowser ? '/app/welcome/browser' : '/app/welcome/desktop');
}
