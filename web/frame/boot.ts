// The boot hook: device identity, analytics, the console bridge, the native side's preparation
// for the libraries the user already has, the launch arguments and the library database. The
// router awaits `init` before it renders anything.
import type { HandleClientError } from '@sveltejs/kit';
import { invoke } from '$shell/native';
import { captureError, ensureDeviceId, getDeviceId, identifyDevice, registerProperties } from '$shell/analytics';
import { installConsoleBridge } from '$shell/consoleBridge';
import { toError } from '$shell/errors';
import { bindAppShortcuts } from '$shell/hotkeys';
import { ensureAppFolders } from '$shell/appStorage';
import { mapSeries } from '$shell/series';
import { openDatabase } from '$library/database';
import { prepareSearchIndex, readLibraryRevisionAhead, startSearchIndexWorker } from '$library/search/search.svelte';
import { listLibraries, loadLibrarySecrets } from '$library/registry.svelte';
import { loggableAddress, restartSmbProxy } from '$library/sources/smbProxy.svelte';
import { backupFolder } from '$services/backup/backupFolder.svelte';
import { allowFolder } from '$library/sources/nativeCommands';
import { appVersion, isBrowser, isDebug, isDesktop, isMobile, platform, platformVersion } from '$shell/buildConstants';

/** Marks a step of the launch in the page's timeline, for the launch benchmark. */
function mark(step: string): void {
  performance.mark(`korvel-boot-${step}`);
}

export async function init(): Promise<void> {
  mark('start');
  // The text font's faces (the main style sheet declares them) load now, while the boot waits on
  // the native side, so the first page is laid out in them once, not in a fallback first.
  document.fonts?.load('1em Inter').catch(() => {});
  // The entry holds only what the boot needs; the main layout's code (and the services, playback
  // and pages it imports) loads meanwhile, so the first page finds it in place.
  // A failure here shows again, and is reported, when the router loads the layout.
  import('./MainLayout.svelte').catch(() => {});
  // The window opens on the home page: its code loads meanwhile too, while the boot's native
  // steps wait for their answers, instead of after the boot.
  if (startsOnHomePage(location.pathname)) import('$pages/home/HomePage.svelte').catch(() => {});
  // The search worker starts now, beside the boot; once the library database is open it reads
  // the index kept from the last start and takes it back while the first page is made, so the
  // main layout's build finds it in (reading no library record of its own).
  startSearchIndexWorker();
  const deviceId = ensureDeviceId(platform);
  identifyDevice(deviceId, { name: deviceId });
  registerProperties({ appVersion, isDebug, platform, platformVersion, release: `korvel@${appVersion}` });
  await installConsoleBridge();
  mark('console-bridge');
  console.info('HOOK BOOT |', {
    platform,
    platformVersion,
    appVersion,
    isDesktop,
    isMobile,
    isBrowser,
    isDebug,
    deviceId: getDeviceId()
  });
  try {
    await nativeBoot();
  } catch (error) {
    console.error('NATIVE BOOT | Startup error:', error);
    captureError(toError(error), { context: 'native.boot' });
  }
  mark('native');
  await handleLaunchArgs();
  mark('launch-args');
  await openDatabase();
  mark('database');
  // the kept index and the mark the first index build is stamped with, read while the first page
  // is made (the kept index's read would hold up the database's opening)
  prepareSearchIndex();
  readLibraryRevisionAhead();
}

/** Whether a page load at `path` shows the home page first (`/` goes on to it). */
export function startsOnHomePage(path: string): boolean {
  return path === '/' || path === '/app' || path === '/app/';
}

export async function nativeBoot(): Promise<void> {
  bindAppShortcuts();
  // the backup folder's paths and the data folders need nothing of each other: asked for together
  await Promise.all([backupFolder.init().then(() => mark('backup-folder')), ensureAppFolders()]);
  mark('app-folders');
  await restoreLibraryFolderAccess();
  await restoreBackupFolderAccess();
  mark('folder-access');
  await startSmbProxyAtBoot();
  mark('smb-proxy');
  await checkSchemeRegistration();
}

/** Every folder library, enabled ones first; a failure for one library is dropped. */
async function restoreLibraryFolderAccess(): Promise<void> {
  const folders = listLibraries({ type: 'filesystem' });
  if (folders.length === 0) return;
  console.info('NATIVE BOOT | Restoring permissions for libraries.');
  await mapSeries(folders, (library) => allowFolder(library.rootPath as string), { strategy: 'collect' });
}

/** A chosen backup folder; the default one lies in the local data folder, always in reach. */
async function restoreBackupFolderAccess(): Promise<void> {
  const path = backupFolder.customBackupFolderPath();
  if (!path) return;
  console.info('NATIVE BOOT | Restoring permissions for backup folder...');
  try {
    await allowFolder(path);
  } catch (error) {
    console.error('NATIVE BOOT | Backup folder permission restore failed:', error);
  }
}

async function startSmbProxyAtBoot(): Promise<void> {
  try {
    // the SMB passwords come from protected storage before the credentials are registered
    await loadLibrarySecrets();
    const base = await restartSmbProxy(false);
    console.info('NATIVE BOOT | SMB Proxy started |', loggableAddress(base));
  } catch (error) {
    console.warn('NATIVE BOOT | SMB proxy failed to start:', error);
  }
}

async function checkSchemeRegistration(): Promise<void> {
  if (await invoke<boolean>('is_sandboxed')) {
    console.info('NATIVE BOOT | Scheme registration skipped (sandboxed environment)');
    return;
  }
  // the answer is written whenever it arrives; the boot does not wait for it
  invoke<boolean>('plugin:deep-link|is_registered', { protocol: 'korvel' }).then(
    (registered) => console.info('NATIVE BOOT | Scheme registered:', { registered }),
    (error) => console.warn('NATIVE BOOT | Scheme registration issue:', error)
  );
}

export async function handleLaunchArgs(): Promise<void> {
  try {
    const args = await invoke<string[]>('get_launch_args');
    const reset = args.indexOf('--reset');
    if (reset !== -1) console.log('Reset triggered with file:', args[reset + 1]);
    if (args.includes('--demo')) {
      const { seedDemoLibrary } = await import('$services/demo/demoLibrary');
      await seedDemoLibrary();
    }
  } catch (error) {
    console.error('Failed to get launch args', error);
  }
}

export const handleError: HandleClientError = ({ error, event, status }) => {
  const message = toError(error).message;
  console.error('GLOBAL ERROR CATCH |', { status, message });
  try {
    captureError(toError(error), { context: 'hooks.client', params: event.params, url: event.url.href });
  } catch {
    // reporting is best effort; the error page still shows
  }
  return { message, status };
};
