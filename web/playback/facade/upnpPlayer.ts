// The network renderer's player kind: the command set over the renderer client of the renderer's
// device type, built anew for each command.
import { createRendererClient } from '../upnp/rendererClient';
import { createRendererCommands, webStorageJson, type ExtraOptions, type JsonStorage, type Player } from './commandSet';

export function createUpnpPlayer({
  rendererHref,
  extraOptions,
  storage = webStorageJson
}: {
  rendererHref: string;
  extraOptions: ExtraOptions;
  storage?: JsonStorage;
}): Player {
  const client = createRendererClient({
    address: rendererHref,
    extraOptions,
    deviceType: extraOptions.deviceType,
    storage
  });
  const commands = createRendererCommands({ client, storage });
  const run = (command: string, parameters?: unknown) => {
    const handler = Object.hasOwn(commands, command) ? commands[command] : undefined;
    if (!handler) return Promise.reject(new Error(`Not supported by network renderer: ${command}`));
    // each command reads the parameters it takes, as on the native player
    return (handler as (parameters?: unknown) => Promise<unknown>)(parameters);
  };
  return { put: run, get: run };
}
