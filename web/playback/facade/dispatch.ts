// One way to drive a renderer: each dispatch builds the player of the renderer it is given (the
// one selected at that moment when none is given), so a change of renderer takes effect at the
// next command.
import { getDeviceId } from '$shell/analytics';
import { platform as buildPlatform } from '$shell/build';
import { LOCAL_HREF, selectedRenderer, type Renderer } from '../renderers.svelte';
import type { PlayerFactory } from './commandSet';
import { createNativePlayer } from './nativePlayer';
import { createUpnpPlayer } from './upnpPlayer';

export const UPNP_PLAYER_NAME = 'Korvel-UPnP';
export const PLAYLIST_NAME = 'CurrentQueue';

/** The player factory for the platform and the renderer address. */
export function choosePlayerFactory({
  platform,
  rendererHref
}: {
  platform?: string;
  rendererHref?: string;
}): PlayerFactory {
  if (!platform) throw new Error('platform must be defined');
  if (!rendererHref) throw new Error('rendererHref must be defined');
  if (rendererHref !== LOCAL_HREF) return createUpnpPlayer;
  if (platform === 'linux') return createNativePlayer;
  throw new Error(`No local player on platform ${platform}`);
}

/** Runs one renderer command on `renderer`, by default the renderer selected now. */
export async function dispatchRendererCommand(
  command: string,
  {
    method = 'put',
    parameters,
    renderer = selectedRenderer()
  }: { method?: 'put' | 'get'; parameters?: unknown; renderer?: Renderer } = {}
): Promise<unknown> {
  const factory = choosePlayerFactory({ platform: buildPlatform, rendererHref: renderer?.href });
  const player = factory({
    rendererHref: renderer!.href,
    extraOptions: {
      deviceType: renderer?.deviceType,
      device: getDeviceId(),
      player: UPNP_PLAYER_NAME,
      playlist: PLAYLIST_NAME
    }
  });
  return method === 'get' ? player.get(command, parameters) : player.put(command, parameters);
}

export function sendRendererCommand(command: string, parameters?: unknown, renderer?: Renderer): Promise<unknown> {
  return dispatchRendererCommand(command, { method: 'put', parameters, renderer });
}
