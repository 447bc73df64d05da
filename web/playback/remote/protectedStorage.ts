// Remote-control secrets (identity keys, the session secret) in the shell's protected storage,
// the Secret Service on Linux. They never go into web storage or a log line.
import { invoke } from '$shell/native';

const SECRET_SERVICE = 'korvel';

/** Where secrets are kept; the receiver of the tests keeps its own in memory. */
export interface SecretStore {
  load(key: string): Promise<string | null>;
  store(key: string, value: string): Promise<void>;
}

/** A store that can also forget a secret. */
export interface ErasableSecretStore extends SecretStore {
  remove(key: string): Promise<void>;
}

export const protectedStorage: ErasableSecretStore = {
  async load(key) {
    const value = await invoke<string | null>('plugin:secret|load', { service: SECRET_SERVICE, key });
    return typeof value === 'string' ? value : null;
  },
  async store(key, value) {
    await invoke('plugin:secret|store', { service: SECRET_SERVICE, key, value });
  },
  async remove(key) {
    await invoke('plugin:secret|delete', { service: SECRET_SERVICE, key });
  }
};
