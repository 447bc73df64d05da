// Each device signs its events with a secp256k1 key of its own, made on first use and kept in
// protected storage under a key named after the device's identifier in the session.
import { bytesToHex, hexToBytes } from '@noble/hashes/utils.js';
import { nip19 } from 'nostr-tools';
import { generateSecretKey, getPublicKey } from 'nostr-tools/pure';
import { protectedStorage, type SecretStore } from './protectedStorage';

export interface RemoteIdentity {
  secretKey: Uint8Array;
  /** x-only public key, 64 lower-case hex digits. */
  publicKey: string;
  npub: string;
  nsec: string;
}

export function remoteIdentityStorageKey(deviceId: string): string {
  return `korvel-remote-control-identity:${deviceId}`;
}

function identityOf(secretKey: Uint8Array): RemoteIdentity {
  const publicKey = getPublicKey(secretKey);
  return { secretKey, publicKey, npub: nip19.npubEncode(publicKey), nsec: nip19.nsecEncode(secretKey) };
}

/**
 * The stored identity, or a new one that is stored first. A stored value that is not a valid key
 * fails with the parser's error and is left as it is.
 */
export async function createRemoteIdentity(
  storageKey: string,
  store: SecretStore = protectedStorage
): Promise<RemoteIdentity> {
  const stored = await store.load(storageKey);
  if (stored) {
    if (!/^[0-9a-f]{64}$/.test(stored)) throw new Error('Stored identity key is not 64 lower-case hex digits');
    return identityOf(hexToBytes(stored));
  }
  const secretKey = generateSecretKey();
  await store.store(storageKey, bytesToHex(secretKey));
  return identityOf(secretKey);
}
