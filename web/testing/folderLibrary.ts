// Test support: the set-up that the folder-library ingestion tests share. The native module and
// the plugins module answer their commands over the test machine's file system (see
// folderNative.ts), a temporary folder holds the files, and the library is added to a fresh
// database with the search index rebuild stood in for.
//
// A test file mocks the two modules with one line each:
//   vi.mock('$shell/native', (original) => import('$testing/folderLibrary').then((m) => m.nativeOverFiles(original)));
//   vi.mock('$shell/plugins', (original) => import('$testing/folderLibrary').then((m) => m.pluginsOverFiles(original)));
// This module is imported by those mocks, so it reaches the library's modules (which import the
// mocked ones) and the stand-ins only from inside its functions.

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, vi } from 'vitest';
import type { NewLibrary } from '$library/registry.svelte';

/** What `vi.mock` hands a factory: the real module. */
type RealModule = () => Promise<unknown>;

/** The native module with `invoke` answered over the file system. */
export async function nativeOverFiles(original: RealModule): Promise<Record<string, unknown>> {
  return {
    ...((await original()) as object),
    invoke: (cmd: string, args?: Record<string, unknown>) =>
      import('./folderNative').then((m) => m.fakeInvoke(cmd, args))
  };
}

/** The plugins module with `invokeBytes` answered over the file system. */
export async function pluginsOverFiles(original: RealModule): Promise<Record<string, unknown>> {
  return {
    ...((await original()) as object),
    invokeBytes: (cmd: string, args?: Record<string, unknown>) =>
      import('./folderNative').then((m) => m.fakeInvokeBytes(cmd, args))
  };
}

/** A new empty folder under the system's temporary folder, removed once the file's tests have run. */
export function temporaryRoot(prefix: string): string {
  const root = mkdtempSync(join(tmpdir(), prefix));
  afterAll(() => rmSync(root, { recursive: true, force: true }));
  return root;
}

/** Empties the database and adds the folder library, with the search index rebuild stood in for. */
export async function startFolderLibrary(library: Omit<NewLibrary, 'type'>): Promise<void> {
  const [{ freshDatabase }, { addLibrary }, { pipelineServices }] = await Promise.all([
    import('./testDatabase'),
    import('$library/registry.svelte'),
    import('$library/jobs/pipeline')
  ]);
  await freshDatabase();
  addLibrary({ ...library, type: 'filesystem' });
  pipelineServices.rebuildSearchIndex = vi.fn(async () => undefined);
}
