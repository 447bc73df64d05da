// The local media server: folders of this computer offered on the network by MiniDLNA, started
// as the shell's sidecar with a configuration written under the application data folder.
import { Channel, invoke } from '$shell/native';
import { joinPath, mkdir, resolveDirectory, writeTextFile } from '$shell/plugins';

export interface MinidlnaPaths {
  appDirectory: string;
  databaseDirectory: string;
  logDirectory: string;
  confFile: string;
}

export interface MinidlnaChild {
  pid: number;
}

type SidecarEvent =
  | { event: 'Stdout' | 'Stderr'; payload: string }
  | { event: 'Terminated'; payload: { code: number | null; signal: number | null } };

const SIDECAR = 'binaries/minidlnad';

// The server this run started and that has not ended yet; a second one would compete for port 8200.
let running: MinidlnaChild | null = null;

export async function minidlnaPaths(): Promise<MinidlnaPaths> {
  const appDirectory = await resolveDirectory('AppData');
  const [databaseDirectory, logDirectory, confFile] = await Promise.all([
    joinPath(appDirectory, 'minidlna', 'db'),
    joinPath(appDirectory, 'minidlna', 'logs'),
    joinPath(appDirectory, 'minidlna', 'minidlna.conf')
  ]);
  return { appDirectory, databaseDirectory, logDirectory, confFile };
}

/** The configuration lines carry paths as they are: a line break or another control character
 *  would end the line early or split it into a setting of its own. */
function checkPath(path: string): void {
  // eslint-disable-next-line no-control-regex
  if (/[\u0000-\u001f\u007f]/.test(path))
    throw new Error(`The folder path ${JSON.stringify(path)} holds a line break or a control character`);
}

export function buildMinidlnaConfig(databaseDirectory: string, logDirectory: string, folders: string[]): string {
  for (const path of [databaseDirectory, logDirectory, ...folders]) checkPath(path);
  return [
    'friendly_name=Korvel Music',
    'port=8200',
    'inotify=yes',
    'notify_interval=60',
    `db_dir=${databaseDirectory}`,
    `log_dir=${logDirectory}`,
    'presentation_url=http://localhost:8200/',
    ...folders.map((folder) => `media_dir=A,${folder}`)
  ].join('\n');
}

export async function startMinidlnaSidecar(confFile: string): Promise<MinidlnaChild> {
  const child: MinidlnaChild = { pid: 0 };
  const onEvent = new Channel<SidecarEvent>((message) => {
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
  child.pid = await invoke<number>('plugin:shell|spawn', {
    program: SIDECAR,
    sidecar: true,
    args: ['-f', confFile, '-S'],
    onEvent
  });
  running = child;
  console.log('MiniDLNA started with PID:', child.pid);
  return child;
}

export async function configureAndStartMinidlna(folders: string[]): Promise<MinidlnaChild> {
  if (running) throw new Error(`MiniDLNA is already running (PID ${running.pid})`);
  const paths = await minidlnaPaths();
  const config = buildMinidlnaConfig(paths.databaseDirectory, paths.logDirectory, folders);
  await mkdir(paths.databaseDirectory);
  await mkdir(paths.logDirectory);
  await writeTextFile(paths.confFile, config);
  console.log('Config written to:', paths.confFile);
  return startMinidlnaSidecar(paths.confFile);
}

/** The list after a folder dialog: the old entries in place, then the new ones in the dialog's
 *  order, each path once. */
export function addFolders(folders: string[], chosen: string | string[] | null): string[] {
  if (chosen === null) return folders;
  return [...new Set([...folders, ...(Array.isArray(chosen) ? chosen : [chosen])])];
}
