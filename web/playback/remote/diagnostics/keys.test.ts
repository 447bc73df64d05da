// @vitest-environment happy-dom
// The diagnostics key in protected storage (an in-memory store here), with the one-time move of a
// copy left in web storage.
import { bytesToHex } from '@noble/hashes/utils.js';
import { nip19 } from 'nostr-tools';
import { getPublicKey } from 'nostr-tools/pure';
import { beforeEach, describe, expect, test } from 'vitest';
import type { ErasableSecretStore } from '../protectedStorage';
import { clearDiagnosticKeys, generateDiagnosticKeys, loadDiagnosticKeys } from '.';

const ENTRY = 'nostr-diag-sk';

function memoryStore(initial: Record<string, string> = {}) {
  const values = new Map(Object.entries(initial));
  const store: ErasableSecretStore = {
    load: async (key) => values.get(key) ?? null,
    store: async (key, value) => void values.set(key, value),
    remove: async (key) => void values.delete(key)
  };
  return { store, values };
}

const hexOf = (keys: { secretKey: Uint8Array }) => bytesToHex(keys.secretKey);
const known = bytesToHex(generateDiagnosticKeys().secretKey);
const other = bytesToHex(generateDiagnosticKeys().secretKey);

beforeEach(() => localStorage.clear());

describe('diagnostics keys', () => {
  test('the fields derive from the secret key', () => {
    const keys = generateDiagnosticKeys();
    expect(keys.publicKey).toBe(getPublicKey(keys.secretKey));
    expect(keys.publicKey).toMatch(/^[0-9a-f]{64}$/);
    expect(nip19.decode(keys.npub)).toEqual({ type: 'npub', data: keys.publicKey });
    expect(nip19.decode(keys.nsec)).toEqual({ type: 'nsec', data: keys.secretKey });
  });

  test.each([
    { stored: undefined, clear: undefined, used: 'new', kept: 'new' },
    { stored: '', clear: undefined, used: 'new', kept: 'new' },
    { stored: known, clear: undefined, used: known, kept: known },
    // a copy in web storage moves to protected storage once and leaves web storage
    { stored: undefined, clear: known, used: known, kept: known },
    { stored: known, clear: other, used: known, kept: known }
  ])('stored $stored, web storage $clear: uses $used', async ({ stored, clear, used, kept }) => {
    const { store, values } = memoryStore(stored === undefined ? {} : { [ENTRY]: stored });
    if (clear) localStorage.setItem(ENTRY, clear);
    const keys = await loadDiagnosticKeys(store);
    if (used === 'new') expect([known, other]).not.toContain(hexOf(keys));
    else expect(hexOf(keys)).toBe(used);
    expect(values.get(ENTRY)).toBe(kept === 'new' ? hexOf(keys) : kept);
    expect(localStorage.getItem(ENTRY)).toBeNull();
    // the next load gives the same pair
    expect((await loadDiagnosticKeys(store)).npub).toBe(keys.npub);
  });

  test.each([
    { where: 'protected storage', value: 'ZZ' + known.slice(2) },
    { where: 'protected storage', value: '0'.repeat(64) },
    { where: 'web storage', value: known.slice(1) }
  ])('a value in $where that is no key fails without quoting it, and stays', async ({ where, value }) => {
    const { store, values } = memoryStore(where === 'protected storage' ? { [ENTRY]: value } : {});
    if (where === 'web storage') localStorage.setItem(ENTRY, value);
    const failure = await loadDiagnosticKeys(store).catch((e: Error) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe('The stored diagnostics key is not a valid secret key.');
    if (where === 'web storage') {
      expect(localStorage.getItem(ENTRY)).toBe(value);
      expect(values.has(ENTRY)).toBe(false);
    } else expect(values.get(ENTRY)).toBe(value);
  });

  test('clearing removes the key; the next load makes and stores another', async () => {
    const { store, values } = memoryStore({ [ENTRY]: known });
    await clearDiagnosticKeys(store);
    expect(values.has(ENTRY)).toBe(false);
    const next = await loadDiagnosticKeys(store);
    expect(hexOf(next)).not.toBe(known);
    expect(values.get(ENTRY)).toBe(hexOf(next));
  });
});
