// Build constants of the interface, fixed when it is built. On Linux the platform is "linux" and
// the platform version the kernel release of the build machine, handed in by the native build as
// VITE_PLATFORM_VERSION.
import { appVersion } from '$shell/build';

export { appVersion };
export const platform = 'linux';
export const platformVersion: string = import.meta.env.VITE_PLATFORM_VERSION || 'unknown';
export const isDesktop = true;
export const isMobile = false;
export const isBrowser = false;
export const isDebug = false;
export const home = '/app';

/** The constants every page receives through the root layout's data. */
export const buildConstants = Object.freeze({ platform, platformVersion, isBrowser, isDesktop, isMobile, isDebug });
