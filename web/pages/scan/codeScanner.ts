// Reading an import link from a QR code with the shell's barcode scanner, which phone builds
// carry; the desktop shell has none, so there every call is refused by the command bridge.
import { captureEvent } from '$shell/analytics';
import { invoke } from '$shell/native';
import { runWithErrorToast } from '$shell/toasts.svelte';
import { importRoute } from '$services';

export type PermissionState = 'granted' | 'denied' | 'prompt' | 'prompt-with-rationale';

export const PERMISSION_DENIED = 'Camera permission denied';
export const REFUSED_RETURN_MS = 2000;

/** Whether the camera may be used, asking for it when it is still to be asked. */
export async function cameraPermitted(): Promise<boolean> {
  let state = await invoke<PermissionState>('plugin:barcode-scanner|check_permissions');
  if (state === 'prompt' || state === 'prompt-with-rationale')
    state = await invoke<PermissionState>('plugin:barcode-scanner|request_permissions');
  return state === 'granted';
}

/** One windowed scan for QR codes; the decoded text goes to `onResult`. */
export function scanOnce(onResult: (text: string) => void): Promise<void | undefined> {
  return runWithErrorToast(async () => {
    try {
      captureEvent('scanner_scan_started');
      const answer = await invoke<{ content?: string }>('plugin:barcode-scanner|scan', {
        windowed: true,
        formats: ['QR_CODE']
      });
      captureEvent('scanner_scan_completed');
      const content = answer?.content;
      if (!content) {
        captureEvent('scanner_scan_no_result');
        return;
      }
      captureEvent('scanner_scan_succesfull', { content });
      onResult(content);
    } finally {
      captureEvent('scanner_scan_finalized');
    }
  });
}

export async function cancelScan(): Promise<void> {
  captureEvent('scanner_user_cancel');
  await runWithErrorToast(() => invoke('plugin:barcode-scanner|cancel'), { context: 'Scanner Cancel' });
}

/** The import route for a decoded text whose URL carries `src`; nothing without one. */
export function scannedImportRoute(text: string): ReturnType<typeof importRoute> | undefined {
  const src = new URL(text).searchParams.get('src');
  return src === null ? undefined : importRoute(src);
}
