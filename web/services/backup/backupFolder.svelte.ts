// Where backups go: the folder the user chose (web storage `backup_folder_path`, the bare path
// text), else `exports` in the local data folder; and where the sync export file lies.
import { localDataFolder, syncExportFile } from '$shell/appStorage';
import { joinPath } from '$shell/plugins';

export const BACKUP_FOLDER_KEY = 'backup_folder_path';

export interface SyncExportPath {
  fullPath: string;
  folder: string;
}

function storedFolder(): string | null {
  return typeof localStorage === 'undefined' ? null : localStorage.getItem(BACKUP_FOLDER_KEY);
}

export class BackupFolderStore {
  // read from web storage once, when the page loads; later only through setBackupFolderPath
  #custom = $state<string | null>(storedFolder());
  #defaultFolder = $state<string | undefined>(undefined);
  #syncExportPath = $state<SyncExportPath | undefined>(undefined);

  /** The chosen folder when it is a non-empty text, else the default one; nothing before `init`. */
  backupFolderPath(): string | undefined {
    return this.#custom || this.#defaultFolder;
  }

  customBackupFolderPath(): string | null {
    return this.#custom;
  }

  /** Keeps a chosen folder (null forgets it); the value changes first, web storage after. */
  setBackupFolderPath(path: string | null): void {
    this.#custom = path;
    if (path === null) localStorage.removeItem(BACKUP_FOLDER_KEY);
    else localStorage.setItem(BACKUP_FOLDER_KEY, path);
  }

  get syncExportPath(): SyncExportPath | undefined {
    return this.#syncExportPath;
  }

  async initSyncExportPath(): Promise<void> {
    this.#syncExportPath = await syncExportFile();
  }

  /** The sync export path and the default folder (`exports` of the local data folder), asked for together. */
  async init(): Promise<void> {
    const [, folder] = await Promise.all([
      this.initSyncExportPath(),
      localDataFolder().then((base) => joinPath(base, 'exports'))
    ]);
    this.#defaultFolder = folder;
  }
}

/** The one store of the interface, made when the page loads. */
export const backupFolder = new BackupFolderStore();
