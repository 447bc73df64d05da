// The number fields of the settings pages keep their value within fixed limits.

export interface NumberLimits {
  min: number;
  max: number;
}

export const THRESHOLD_LIMITS: NumberLimits = Object.freeze({ min: 1, max: 100 });
export const MAX_ENTRIES_LIMITS: NumberLimits = Object.freeze({ min: 100, max: 25000 });

/**
 * The field's text as a number within the limits. An empty field reads as 0 and so gives the
 * lower limit; a text that is no number at all gives the lower limit as well, never NaN.
 */
export function clampEntry(text: string, { min, max }: NumberLimits): number {
  const value = Number(text.trim());
  return Number.isNaN(value) ? min : Math.min(max, Math.max(min, value));
}
