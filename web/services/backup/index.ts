// Backup and restore with the database document.
export { backupFolder, BACKUP_FOLDER_KEY, type SyncExportPath } from './backupFolder.svelte';
export {
  backupDatabase,
  backupExists,
  importDocument,
  prepareSyncExport,
  readBackupSummary,
  restoreDatabase,
  restoreDocument,
  parseBackupText,
  writeBackupFile,
  type WriteResult
} from './backupFiles';
export {
  backupSummary,
  clearAllTables,
  DocumentError,
  exportAllTables,
  exportSyncTables,
  importTables,
  type BackupSummary
} from './databaseDocument';
export { librariesNamedBy, restoreLibraryRecords, type MissingLibrary } from './backupLibraries';
