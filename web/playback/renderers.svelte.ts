// The renderer registry: the playback targets the interface knows, the one the user chose and the
// one in use. The local renderer is always present; when the user's renderer stops answering the
// local one takes its place until it answers again. Kept under `upnp-services`, written 1,000 ms
// after the last change.
import { hashId } from '$shell/ids';
import { readLocalJson, writeLocalJson } from '$shell/storage';
import { LOCAL_RENDERER_HREF as LOCAL_HREF } from '$library/trackAddress';

export const RENDERERS_KEY = 'upnp-services';
export { LOCAL_HREF };
export const REGISTRY_SAVE_DELAY_MS = 1000;

export interface Renderer {
  id: string;
  /** The record's key: "local", or the address of the renderer's device description. */
  href: string;
  friendlyName: string;
  available: boolean;
  ip?: string;
  deviceType?: string;
  server?: string;
  enabled?: boolean;
  [field: string]: unknown;
}

export interface RendererRegistry {
  renderers: Renderer[];
  /** The renderer in use: "local" or the user's choice. */
  selectedRendererHref: string;
  userSelectedRendererHref: string;
}

export const LOCAL_RENDERER: Readonly<Renderer> = Object.freeze({
  id: 'local-renderer',
  friendlyName: 'Local player',
  href: LOCAL_HREF,
  available: true
});

export const rendererRegistry: RendererRegistry = $state({
  renderers: [{ ...LOCAL_RENDERER }],
  selectedRendererHref: LOCAL_HREF,
  userSelectedRendererHref: LOCAL_HREF
});

let saveTimer: ReturnType<typeof setTimeout> | undefined;

function scheduleSave(): void {
  clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    saveTimer = undefined;
    writeLocalJson(RENDERERS_KEY, $state.snapshot(rendererRegistry));
  }, REGISTRY_SAVE_DELAY_MS);
}

const nonEmptyText = (value: unknown): value is string => typeof value === 'string' && value !== '';

/** Restores the stored registry, field by field where the stored value is usable; saves nothing. */
export function loadRenderers(): void {
  let stored: unknown;
  try {
    stored = readLocalJson<unknown>(RENDERERS_KEY);
  } catch (error) {
    console.warn('UPNP | Stored renderers unreadable, keeping the built-in list |', error);
    return;
  }
  if (stored === null || typeof stored !== 'object') return;
  const record = stored as Partial<Record<keyof RendererRegistry, unknown>>;
  if (Array.isArray(record.renderers)) rendererRegistry.renderers = record.renderers as Renderer[];
  if (nonEmptyText(record.selectedRendererHref)) rendererRegistry.selectedRendererHref = record.selectedRendererHref;
  if (nonEmptyText(record.userSelectedRendererHref))
    rendererRegistry.userSelectedRendererHref = record.userSelectedRendererHref;
}

/** The local renderer alone, selected; does not stop what plays elsewhere. */
export function resetRenderers(): void {
  rendererRegistry.renderers = [{ ...LOCAL_RENDERER }];
  rendererRegistry.selectedRendererHref = LOCAL_HREF;
  rendererRegistry.userSelectedRendererHref = LOCAL_HREF;
  scheduleSave();
}

/**
 * As `resetRenderers`, but the network renderer in use stays in the list and selected, so a new
 * discovery pass neither takes it away from the music it plays nor forgets it.
 */
export function resetRenderersKeepingSelected(): void {
  const selected = selectedRenderer();
  const kept = selected && selected.href !== LOCAL_HREF ? $state.snapshot(selected) : undefined;
  resetRenderers();
  if (!kept) return;
  rendererRegistry.renderers.push(kept);
  rendererRegistry.selectedRendererHref = kept.href;
  rendererRegistry.userSelectedRendererHref = kept.href;
}

export function findRenderer(href: string): Renderer | undefined {
  return rendererRegistry.renderers.find((renderer) => renderer.href === href);
}

export function selectedRenderer(): Renderer | undefined {
  return findRenderer(rendererRegistry.selectedRendererHref);
}

export function isLocalRendererSelected(): boolean {
  return selectedRenderer()?.href === LOCAL_HREF;
}

/** The user's choice: selected and remembered, whether or not it answers at the moment. */
export function selectRenderer({ rendererHref }: { rendererHref: string }): void {
  const renderer = findRenderer(rendererHref);
  if (!renderer) throw new Error(`UPNP | selectRenderer: unknown href ${rendererHref}`);
  console.info('UPNP | SELECT RENDERER', $state.snapshot(renderer));
  rendererRegistry.selectedRendererHref = rendererHref;
  rendererRegistry.userSelectedRendererHref = rendererHref;
  scheduleSave();
}

export interface DiscoveredRenderer {
  location?: string;
  friendlyName?: string;
  deviceType?: string;
  server?: string;
  ip?: string;
}

/** Adds a renderer found on the network, or marks a known unavailable one available again. */
export function addDiscoveredRenderer({ location, friendlyName, deviceType, server, ip }: DiscoveredRenderer): void {
  if (!location) throw new Error(`Device ${friendlyName} miss location attribute.`);
  const known = findRenderer(location);
  if (known?.available) {
    console.info('UPNP | Device already added. Ignoring.', { href: known.href, friendlyName: known.friendlyName });
    return;
  }
  if (known) {
    console.info('UPNP | Device rediscovered. Marking as available.', { href: known.href });
    known.available = true;
    scheduleSave();
    return;
  }
  const id = hashId(location, 'renderer');
  console.info('UPNP | Add Renderer |', { id, deviceType, friendlyName });
  rendererRegistry.renderers.push({
    id,
    ip,
    friendlyName: friendlyName ?? '',
    deviceType,
    href: location,
    server,
    enabled: true,
    available: true
  });
  scheduleSave();
}

/** Whether `href` is the user's renderer, answering again while the local one stands in for it. */
export function isReturningRenderer(href: string): boolean {
  return (
    href !== LOCAL_HREF &&
    rendererRegistry.userSelectedRendererHref === href &&
    rendererRegistry.selectedRendererHref === LOCAL_HREF
  );
}

/**
 * Records a reachability result; falls back to the local renderer, or restores the user's one
 * unless `restore` is false (the local player plays: the music is not taken away from it).
 */
export function updateRendererAvailability(href: string, available: boolean, { restore = true } = {}): void {
  const renderer = findRenderer(href);
  if (!renderer) throw new Error(`UPNP | updateRendererAvailability: unknown href ${href}`);
  renderer.available = available;
  if (!available && href === rendererRegistry.selectedRendererHref && href !== LOCAL_HREF) {
    console.info('UPNP | Renderer unavailable. Falling back to local.', { href });
    rendererRegistry.selectedRendererHref = LOCAL_HREF;
  } else if (available && restore && isReturningRenderer(href)) {
    console.info('UPNP | Renderer back online. Restoring user selection.', { href });
    rendererRegistry.selectedRendererHref = href;
  }
  scheduleSave();
}
