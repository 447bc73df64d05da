// Constants fixed when the interface is built.
export const appName = 'Korvel';
export const appVersion = '0.9.4';
