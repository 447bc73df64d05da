// The local media server: folders of this computer offered on the network by MiniDLNA. The shell
// checks the folders, writes the configuration and starts the server itself: the page hands over
// the folder list and nothing else reaches the server's command line.
import { Channel, invoke } from '$shell/native';

export interface MinidlnaChild {
  pid: number;
}

type ServerEvent =
  | { event: 'Stdout' | 'Stderr'; payload: string }
  | { event: 'Terminated'; payload: { code: number | null; signal: number | null } };

// The server this run started and that has not ended yet; a second one would compete for port 8200.
let running: MinidlnaChild | null = null;

/** Starts the media server over `folders`; fails while one started by this run still runs. */
export async function configureAndStartMinidlna(folders: string[]): Promise<MinidlnaChild> {
  if (running) throw new Error(`MiniDLNA is already running (PID ${running.pid})`);
  const child: MinidlnaChild = { pid: 0 };
  const onEvent = new Channel<ServerEvent>((message) => {
    if (message.event === 'Stdout') console.log(`[DLNA]: ${message.payload}`);
    else if (message.event === 'Stderr') console.warn(`[DLNA ERR]: ${message.payload}`);
    else if (message.event === 'Terminated') {
      console.log(
        `MiniDLNA process finished with:\n       code ${message.payload.code}\n       signal ${message.payload.signal}`
      );
      if (running === child) running = null;
      onEvent.close();
    }
  });
  child.pid = await invoke<number>('plugin:shell|start_media_server', { folders, onEvent });
  running = child;
  console.log('MiniDLNA started with PID:', child.pid);
  return child;
}

/** Stops the server this run started; false when none runs. Answers once it has ended. */
export async function stopMinidlna(): Promise<boolean> {
  const stopped = await invoke<boolean>('plugin:shell|stop_media_server');
  running = null;
  return stopped;
}

/** The server this run started, while it runs. */
export function runningMinidlna(): MinidlnaChild | null {
  return running;
}

/** The list after a folder dialog: the old entries in place, then the new ones in the dialog's
 *  order, each path once. */
export function addFolders(folders: string[], chosen: string | string[] | null): string[] {
  if (chosen === null) return folders;
  return [...new Set([...folders, ...(Array.isArray(chosen) ? chosen : [chosen])])];
}
