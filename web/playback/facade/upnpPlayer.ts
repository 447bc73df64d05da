// The network renderer's player kind.
import type { ExtraOptions, JsonStorage, Player } from './commandSet';

/**
 * The player of a network renderer. Its clients (OpenHome, MediaRenderer) plug in here; until
 * they exist every command on a network renderer fails with this text.
 */
export function createUpnpPlayer({
  extraOptions
}: {
  rendererHref: string;
  extraOptions: ExtraOptions;
  storage?: JsonStorage;
}): Player {
  const refuse = async () => {
    throw new Error(`Network renderers cannot be controlled yet: ${extraOptions.deviceType ?? 'unknown device type'}`);
  };
  return { put: refuse, get: refuse };
}
