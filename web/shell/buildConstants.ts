// Build constants of the interface as every page receives them (the values live in $shell/build).
import { appVersion, isBrowser, isDebug, isDesktop, isMobile, platform, platformVersion } from './build';

export { appVersion, isBrowser, isDebug, isDesktop, isMobile, platform, platformVersion };
export const home = '/app';

/** The constants every page receives through the root layout's data. */
export const buildConstants = Object.freeze({ platform, platformVersion, isBrowser, isDesktop, isMobile, isDebug });
