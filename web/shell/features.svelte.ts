// The user's feature settings, web storage key `features`: read once at start with every known
// group merged over its defaults, written back whole on every change.

export interface Features {
  playbackHistory: { enabled: boolean; threshold: number; maxEntries: number; [field: string]: unknown };
  musicbrainz: { enabled: boolean; flow: 'manual' | 'automatic'; [field: string]: unknown };
}
export type FeatureGroup = keyof Features;

export const FEATURES_KEY = 'features';

const defaults: Features = {
  playbackHistory: { enabled: true, threshold: 40, maxEntries: 20000 },
  musicbrainz: { enabled: true, flow: 'manual' }
};
export const FEATURE_DEFAULTS: Readonly<Features> = Object.freeze(defaults);

function loadFeatures(): Features {
  const defaults = structuredClone(FEATURE_DEFAULTS) as Features;
  const text = typeof localStorage === 'undefined' ? null : localStorage.getItem(FEATURES_KEY);
  if (!text) return defaults;
  let stored: Record<string, unknown>;
  try {
    stored = JSON.parse(text);
  } catch {
    return defaults; // unreadable settings: start from the defaults
  }
  if (stored === null || typeof stored !== 'object') return defaults;
  const merged: Record<string, unknown> = {};
  for (const [group, fields] of Object.entries(defaults)) {
    const saved = stored[group];
    merged[group] = saved && typeof saved === 'object' ? { ...fields, ...saved } : fields;
  }
  return merged as unknown as Features;
}

export const features: Features = $state(loadFeatures());

export function isFeatureEnabled(group: string): boolean {
  return (features as unknown as Record<string, { enabled?: unknown } | undefined>)[group]?.enabled === true;
}

export function updateFeature<G extends FeatureGroup>(group: G, fields: Partial<Features[G]>): void {
  Object.assign(features[group], fields);
  localStorage.setItem(FEATURES_KEY, JSON.stringify($state.snapshot(features)));
}

export function toggleFeature(group: FeatureGroup): void {
  updateFeature(group, { enabled: !features[group].enabled });
}
