// The diagnostics key pair: a secp256k1 key of its own, apart from the remote-control identity.
// Only the secret key is kept, as 64 lower-case hex digits in protected storage under
// `nostr-diag-sk`; a copy left in web storage under the same name is moved there once and removed.
import { bytesToHex, hexToBytes } from '@noble/hashes/utils.js';
import { nip19 } from 'nostr-tools';
import { generateSecretKey, getPublicKey } from 'nostr-tools/pure';
import { protectedStorage, type ErasableSecretStore } from '../protectedStorage';

export const DIAGNOSTIC_KEY_ENTRY = 'nostr-diag-sk';

export interface DiagnosticKeys {
  secretKey: Uint8Array;
  /** x-only public key, 64 lower-case hex digits. */
  publicKey: string;
  npub: string;
  nsec: string;
}

// The message never quotes the value: it is a secret.
const NOT_A_KEY = 'The stored diagnostics key is not a valid secret key.';

function keysOf(secretKey: Uint8Array): DiagnosticKeys {
  const publicKey = getPublicKey(secretKey);
  return { secretKey, publicKey, npub: nip19.npubEncode(publicKey), nsec: nip19.nsecEncode(secretKey) };
}

function keysFromHex(hex: string): DiagnosticKeys {
  if (!/^[0-9a-f]{64}$/.test(hex)) throw new Error(NOT_A_KEY);
  try {
    return keysOf(hexToBytes(hex));
  } catch {
    throw new Error(NOT_A_KEY); // zero, or not below the group order
  }
}

/** A fresh key pair; nothing is stored. */
export function generateDiagnosticKeys(): DiagnosticKeys {
  return keysOf(generateSecretKey());
}

const webStorage = (): Storage | undefined => (typeof localStorage === 'undefined' ? undefined : localStorage);

/**
 * Moves a key left in web storage into protected storage when protected storage holds none; the
 * clear copy is removed in every case once protected storage holds a key. A copy that is not a
 * valid key fails the call and stays where it is.
 */
async function takeOverWebStorageKey(store: ErasableSecretStore, stored: string | null): Promise<string | null> {
  const clear = webStorage()?.getItem(DIAGNOSTIC_KEY_ENTRY);
  if (!clear) return stored;
  if (!stored) {
    keysFromHex(clear);
    await store.store(DIAGNOSTIC_KEY_ENTRY, clear);
  }
  webStorage()?.removeItem(DIAGNOSTIC_KEY_ENTRY);
  return stored || clear;
}

/**
 * The stored key pair, or a new one that is stored first. An empty stored value counts as none;
 * a stored value that is not a valid key fails the call and stays stored. Fails with the
 * protected storage's error when no secret service answers (nothing is then kept in the clear).
 */
export async function loadDiagnosticKeys(store: ErasableSecretStore = protectedStorage): Promise<DiagnosticKeys> {
  const stored = await takeOverWebStorageKey(store, await store.load(DIAGNOSTIC_KEY_ENTRY));
  if (stored) return keysFromHex(stored);
  const keys = generateDiagnosticKeys();
  await store.store(DIAGNOSTIC_KEY_ENTRY, bytesToHex(keys.secretKey));
  return keys;
}

export async function clearDiagnosticKeys(store: ErasableSecretStore = protectedStorage): Promise<void> {
  await store.remove(DIAGNOSTIC_KEY_ENTRY);
}
