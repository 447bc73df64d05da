// The sync with a second device: its server, the import links and the import of its library.
export {
  answerAlbumReceived,
  answerSyncDataRequest,
  pairingLockout,
  restartSyncServer,
  startSyncServer,
  startSyncServerOnce,
  syncServer,
  syncServerStarted,
  prepareSyncDocument,
  type SyncServerState
} from './syncServer.svelte';
export { arrivedImportLink } from './importLinks.svelte';
export {
  buildImportLink,
  checkImportAddress,
  hostOf,
  importRoute,
  parseImportLink,
  withPairingCode
} from './importLink';
export { listenDeepLinks } from './deepLinks';
export { createSequence, type Sequence, type Stage, type Step } from './sequence.svelte';
export {
  ImportFailure,
  importPeerDocument,
  importSequence,
  setImportedLibraryPassword,
  type ImportFailureKind,
  type ImportSummary
} from './peerImport';
