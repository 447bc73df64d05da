// The relay test's kinds, sizes and bounds. The three kinds lie in the ephemeral range
// (20000-29999), so relays pass the test's events on without storing them.

export const KIND_DIAG_REQUEST = 24133;
export const KIND_DIAG_RESPONSE = 24134;
export const KIND_DIAG_PRESENCE = 24136;

/** Content lengths of the payload events, tried in this order. */
export const PAYLOAD_SIZES: readonly number[] = Object.freeze([1024, 8192, 16384, 32768]);

export const CONNECT_TIMEOUT_MS = 10_000;
/** Bound of the subscription, of each publish and of each wait for an event to come back. */
export const STEP_TIMEOUT_MS = 15_000;
export const KEEPALIVE_DURATION_MS = 120_000;
export const KEEPALIVE_INTERVAL_MS = 15_000;
/** The subscription reaches back this far. */
export const SINCE_LOOKBACK_SECONDS = 60;
