// @vitest-environment happy-dom
// The library form components and status cards as the pages place them.
import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { flushSync } from 'svelte';

vi.mock('svelte', () => import('$testing/svelteClient'));
vi.mock('svelte/internal/init-operations', () => import('$testing/svelteInitOperations'));
vi.mock('$shell/analytics', () => ({ captureError: vi.fn(), captureEvent: vi.fn() }));

// The LAN search's answers, handed to the field's handler when a test lets the search end.
const search = vi.hoisted(() => ({
  runs: 0,
  answers: [] as { deviceType: string; ip: string; device: { UDN: string } }[],
  finish: undefined as undefined | (() => void)
}));
vi.mock('../upnp/ssdpSearch', async (original) => ({
  ...(await original<typeof import('../upnp/ssdpSearch')>()),
  runSsdpScan: (onDevice: (found: unknown) => void) => {
    search.runs += 1;
    return new Promise<void>((done) => {
      search.finish = () => {
        search.answers.forEach(onDevice);
        done();
      };
    });
  }
}));

import LibraryNameHeader from './LibraryNameHeader.svelte';
import LibraryAddressFields from './LibraryAddressFields.svelte';
import LibraryCreationButtons from '../components/LibraryCreationButtons.svelte';
import LibraryFolderStats from '../components/LibraryFolderStats.svelte';
import { db } from '../database';
import { FolderState, FolderSyncState } from '../folders';
import { freshDatabase } from '$testing/testDatabase';
import { mountBox } from '$testing/mountBox';
import { addLibrary, clearLibraries, getLibrary } from '../registry.svelte';

const box = mountBox();
const show = box.show;
const byTestId = (testId: string) => box.target.querySelector<HTMLElement>(`[data-testid="${testId}"]`);

beforeEach(async () => {
  await freshDatabase();
});

describe('LibraryNameHeader', () => {
  test.each([
    [{ enabled: true }, { disabled: false, toggle: false }],
    [{ enabled: false }, { disabled: true, toggle: false }],
    [
      { enabled: true, onToggleEnabled: () => undefined },
      { disabled: false, toggle: true }
    ]
  ])('%o shows %o', (props, expected) => {
    show(LibraryNameHeader, { friendlyName: 'Shelf', ...props });
    expect(byTestId('library-name-input')).toMatchObject({ value: 'Shelf', placeholder: 'Library Name' });
    expect(byTestId('library-disabled-label')?.textContent ?? null).toBe(expected.disabled ? 'Disabled' : null);
    expect(!!byTestId('library-enabled-toggle')).toBe(expected.toggle);
    expect(byTestId('library-id')).toBeNull();
  });

  test('the switch hands its change to the page, and the identifier shows', () => {
    const onToggleEnabled = vi.fn();
    show(LibraryNameHeader, { friendlyName: '', enabled: false, onToggleEnabled, libraryId: 'smb-0a1b2c3d' });
    const toggle = byTestId('library-enabled-toggle') as HTMLInputElement;
    expect(toggle.checked).toBe(false);
    toggle.click();
    expect(onToggleEnabled).toHaveBeenCalledTimes(1);
    expect((onToggleEnabled.mock.calls[0][0] as Event).type).toBe('change');
    expect(byTestId('library-id')?.textContent).toBe('smb-0a1b2c3d');
  });
});

describe('LibraryAddressFields', () => {
  test('two typed addresses with their dots and no search button', () => {
    show(LibraryAddressFields, {
      libraryId: 'uuid:1',
      ip: '10.0.0.5',
      tailscaleIp: '',
      lanAvailable: true,
      tailscaleAvailable: false
    });
    expect(byTestId('library-lan-ip-input')).toMatchObject({
      value: '10.0.0.5',
      placeholder: 'eg: the Local Network IP'
    });
    expect(byTestId('library-tailscale-ip-input')).toMatchObject({ value: '', placeholder: 'eg: a Tailscale IP' });
    const dots = [...box.target.querySelectorAll<HTMLElement>('[data-testid="availability-dot"]')].map(
      (dot) => dot.dataset.state
    );
    expect(dots).toEqual(['online', 'offline']);
    expect(byTestId('library-lan-scan')?.getAttribute('aria-label')).toBe('Scan for this library on LAN');
  });

  test('without a library identifier: no search button', () => {
    show(LibraryAddressFields, { ip: '' });
    expect(box.target.querySelector('button')).toBeNull();
  });

  test('one search for two quick presses; only the server with this UDN changes the address', async () => {
    clearLibraries();
    addLibrary({ libraryId: 'uuid:1', type: 'dlna', ip: '10.0.0.5' });
    const server = 'urn:schemas-upnp-org:device:MediaServer:1';
    search.runs = 0;
    search.answers = [
      { deviceType: server, ip: '10.0.0.77', device: { UDN: 'uuid:other' } },
      { deviceType: 'urn:av-openhome-org:device:Source:1', ip: '10.0.0.78', device: { UDN: 'uuid:1' } },
      { deviceType: server, ip: '10.0.0.9', device: { UDN: 'uuid:1' } }
    ];
    show(LibraryAddressFields, { libraryId: 'uuid:1', ip: '10.0.0.5' });
    const button = byTestId('library-lan-scan') as HTMLButtonElement;
    button.click();
    button.click();
    flushSync();
    expect(search.runs).toBe(1);
    expect(button.disabled).toBe(true);
    search.finish!();
    await vi.waitFor(() => expect(button.disabled).toBe(false));
    flushSync();
    expect((byTestId('library-lan-ip-input') as HTMLInputElement).value).toBe('10.0.0.9');
    expect(getLibrary('uuid:1').ip).toBe('10.0.0.9');
  });
});

describe('LibraryCreationButtons', () => {
  const cards = () => [...box.target.querySelectorAll('a')].map((a) => [a.getAttribute('href'), a.textContent!.trim()]);

  test('by default: the network search, the folder and the media server; no SMB card', () => {
    show(LibraryCreationButtons, {});
    expect(cards()).toEqual([
      ['/app/welcome/ssdp', 'Scan Network'],
      ['/app/library/new/files', 'Add Folder'],
      ['/app/library/new/dlna', 'Add DLNA (manually)']
    ]);
  });

  test('with SMB and without the network search', () => {
    show(LibraryCreationButtons, { showSmb: true, showScanNetwork: false });
    expect(cards().map(([href]) => href)).toEqual([
      '/app/library/new/files',
      '/app/library/new/dlna',
      '/app/library/new/smb'
    ]);
  });
});

describe('LibraryFolderStats', () => {
  async function folders(libraryId: string, states: [synced: number, state: string][]) {
    await db.folders.bulkPut(
      states.map(([synced, state], n) => ({ sourceId: `filesystem::${libraryId}::/f${n}`, libraryId, synced, state }))
    );
  }
  const count = (testId: string) => byTestId(testId)?.textContent;
  const { PENDING, QUICK, COMPLETE, FAILED } = FolderSyncState;
  const { ACTIVE, MISSING } = FolderState;

  test('live counts with the failed folders as a link and the missing ones in the warning colour', async () => {
    await folders('L1', [
      [PENDING, ACTIVE],
      [QUICK, ACTIVE],
      [COMPLETE, MISSING],
      [COMPLETE, MISSING],
      [FAILED, ACTIVE],
      [FAILED, ACTIVE],
      [FAILED, ACTIVE]
    ]);
    await folders('L2', [[FAILED, MISSING]]);
    show(LibraryFolderStats, { libraryId: 'L1' });
    await vi.waitFor(() => expect(count('ingest-failed')).toBe('3'));
    expect(['folder-active', 'folder-missing', 'ingest-pending', 'ingest-quick', 'ingest-complete'].map(count)).toEqual(
      ['5', '2', '1', '1', '2']
    );
    expect(byTestId('folder-missing')?.className).toContain('text-warning');
    const failed = byTestId('ingest-failed')!;
    expect(failed.tagName).toBe('A');
    expect(failed.getAttribute('href')).toBe('/app/browse/ingest-failed/L1');
    expect(failed.className).toContain('text-error');

    // the counts follow the table without a reload
    await db.folders.where('libraryId').equals('L1').modify({ synced: COMPLETE, state: ACTIVE });
    // each count is a query of its own, and each settles in its own time
    await vi.waitFor(() => {
      flushSync();
      expect(count('ingest-complete')).toBe('7');
      expect(byTestId('ingest-failed')).toMatchObject({ tagName: 'SPAN', textContent: '0' });
      expect(byTestId('folder-missing')?.className).not.toContain('text-warning');
    });
  });
});
