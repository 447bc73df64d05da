// The flows of the library management page: the backup card (folder, backup, the two restores,
// the libraries a restore found missing) and the reset card. The cards show these states; every
// database and file step is a service.
import { tick } from 'svelte';
import { captureEvent } from '$shell/analytics';
import { askDialog, joinPath, messageDialog, openDialog, readTextFile } from '$shell/plugins';
import { clearLocalStorage } from '$shell/storage';
import { createToastQueue, toastQueue, withErrorToast } from '$shell/toasts.svelte';
import { translations } from '$shell/translations.svelte';
import { createFilesystemLibrary } from '$library/creation';
import { clearLibraries, hasLibrary } from '$library/registry.svelte';
import { rebuildSearchIndex, searchIndexKept } from '$library/search/search.svelte';
import { allowFolder } from '$library/sources/nativeCommands';
import {
  backupDatabase,
  backupExists,
  backupFolder,
  clearAllTables,
  parseBackupText,
  readBackupSummary,
  restoreDatabase,
  restoreDocument,
  type BackupSummary,
  type MissingLibrary
} from '$services';

export type BackupStatus = 'Idle' | 'Backing up...' | 'Restoring...' | 'Success';
export type ResetStatus = 'Idle' | 'Resetting...' | 'Success';

const TITLE = 'Korvel';

/** Resolves once the new state is on screen (spinners shown, buttons disabled). */
async function painted(): Promise<void> {
  await tick();
  await new Promise<void>((done) => requestAnimationFrame(() => done()));
}

export class BackupCard {
  status = $state<BackupStatus>('Idle');
  summary = $state<BackupSummary | undefined>(undefined);
  /** The libraries the last restore needed that this computer did not have. */
  missingLibraries = $state<MissingLibrary[]>([]);
  /** Folder libraries added again from that list, by identifier. */
  addedAgain = $state<string[]>([]);
  readonly busy = $derived(this.status === 'Backing up...' || this.status === 'Restoring...');

  /** The previous-backup panel follows the folder; a failed read keeps the summary shown. */
  async checkSummary(folderPath = backupFolder.backupFolderPath()): Promise<void> {
    if (!folderPath) {
      this.summary = undefined;
      return;
    }
    if (!(await backupExists({ folderPath }))) {
      this.summary = undefined;
      return;
    }
    const summary = await withErrorToast(readBackupSummary)({ folderPath });
    if (summary) this.summary = summary;
  }

  /** The picked folder is admitted to the file-system scope before it is kept. */
  async chooseFolder(): Promise<void> {
    const chosen = await openDialog({ directory: true });
    if (typeof chosen !== 'string') return;
    await allowFolder(chosen);
    backupFolder.setBackupFolderPath(chosen);
  }

  async backup(): Promise<void> {
    this.status = 'Backing up...';
    await painted();
    const folderPath = backupFolder.backupFolderPath();
    await withErrorToast(backupDatabase, {
      onSuccess: () => {
        this.status = 'Success';
        void this.checkSummary();
      }
    })({ folderPath });
    this.#settle();
  }

  async restoreFromBackup(): Promise<void> {
    if (!(await askDialog(translations().backup.restore_question, { title: TITLE, kind: 'warning' }))) return;
    const folderPath = backupFolder.backupFolderPath();
    await this.#restore('Restore from Backup', () => restoreDatabase(folderPath ?? ''));
  }

  /** The chosen file is read and parsed here; the restore checks it before it empties anything. */
  async restoreFromFile(): Promise<void> {
    const texts = translations().backup;
    const chosen = await openDialog({ filters: [{ name: texts.file_filter, extensions: ['json'] }] });
    if (typeof chosen !== 'string') return;
    if (!(await askDialog(texts.restore_question, { title: TITLE, kind: 'warning' }))) return;
    await this.#restore('Restore from File', async () => restoreDocument(parseBackupText(await readTextFile(chosen))));
  }

  /**
   * Adds a folder library of the restore's list again, once the user asks for it: its folder is
   * admitted to the file-system scope and its albums are online again.
   */
  async addFolderAgain(missing: MissingLibrary): Promise<void> {
    if (!missing.rootPath) return;
    await withErrorToast(
      async () => {
        createFilesystemLibrary({
          rootPath: missing.rootPath!,
          friendlyName: missing.friendlyName || missing.rootPath
        });
        await allowFolder(missing.rootPath!);
      },
      {
        context: 'Add Folder Library',
        onSuccess: () => {
          if (!this.addedAgain.includes(missing.libraryId)) this.addedAgain = [...this.addedAgain, missing.libraryId];
        }
      }
    )();
  }

  /** Whether a library of the list is on this computer now. */
  isPresent(missing: MissingLibrary): boolean {
    return this.addedAgain.includes(missing.libraryId) || (missing.restored && hasLibrary(missing.libraryId));
  }

  /** After an operation: back to "Idle" unless it succeeded (the callbacks set "Success"). */
  #settle(): void {
    if ((this.status as BackupStatus) !== 'Success') this.status = 'Idle';
  }

  async #restore(context: string, operation: () => Promise<MissingLibrary[]>): Promise<void> {
    this.status = 'Restoring...';
    await painted();
    await withErrorToast(operation, {
      context,
      onSuccess: (missing) => {
        this.status = 'Success';
        this.missingLibraries = missing;
        this.addedAgain = [];
        captureEvent('database_restore');
        toastQueue.push({ type: 'success', message: translations().backup.restored, timeout: 5_000 });
      }
    })();
    this.#settle();
  }
}

export class ResetCard {
  status = $state<ResetStatus>('Idle');
  destination = $state('');
  readonly toasts = createToastQueue();

  async showDestination(folderPath = backupFolder.backupFolderPath()): Promise<void> {
    if (folderPath) this.destination = await joinPath(folderPath, 'database.json');
  }

  /**
   * Asks, exports the database to the backup folder, and only then empties the tables, the
   * library records and web storage, and reloads the window. A failed step stops the rest.
   */
  async reset(reload: () => void = () => location.reload()): Promise<void> {
    const texts = translations().reset_database;
    const answer = await askDialog(texts.question, { title: TITLE, kind: 'warning' });
    console.info({ answer });
    if (!answer) return;
    this.status = 'Resetting...';
    this.toasts.clear();
    const done = await withErrorToast(
      async () => {
        await backupDatabase({ folderPath: backupFolder.backupFolderPath() });
        await clearAllTables();
        await rebuildSearchIndex();
        // the reload must not cut the worker's keeping of the emptied index short
        await searchIndexKept();
        clearLibraries();
        clearLocalStorage();
        captureEvent('database_reset');
        this.status = 'Success';
        await messageDialog(texts.done, { title: TITLE, kind: 'info' });
        return true;
      },
      { errorQueue: this.toasts }
    )();
    // a failed reset can be tried again
    if (!done) this.status = 'Idle';
    else reload();
  }
}
