// Constants fixed when the interface is built.
declare const __KORVEL_PLATFORM_VERSION__: string;

export const appName = 'Korvel';
export const appVersion = '0.9.4';
export const platform = 'linux';
export const platformVersion: string =
  typeof __KORVEL_PLATFORM_VERSION__ === 'string' ? __KORVEL_PLATFORM_VERSION__ : '';
export const isDesktop = true;
export const isMobile = false;
export const isBrowser = false;
export const isDebug = false;
