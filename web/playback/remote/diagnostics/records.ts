// The result records of one relay's test, with their initial values. Field order is the order
// in which the report and the page show them.
import { PAYLOAD_SIZES } from './constants';

export interface StepResult {
  ok: boolean;
  /** Whole milliseconds from the start of the step to its success. */
  latency_ms: number | null;
  /** The published event's id; for the subscription step the subscription's identifier. */
  event_id: string | null;
  error: string | null;
}

export interface PayloadResult {
  size: number;
  ok: boolean;
  event_id: string | null;
  latency_ms: number | null;
  error: string | null;
}

export interface KeepaliveResult {
  ok: boolean;
  duration_s: number | null;
  disconnects: number | null;
  error: string | null;
}

export type RelayMessageType = 'OK' | 'EOSE' | 'NOTICE' | 'CLOSED' | 'AUTH' | 'ERROR';

export interface RelayMessage {
  type: RelayMessageType;
  raw: string;
  /** Wall clock, milliseconds since the Unix epoch. */
  timestamp: number;
}

export type RelayTestStatus = 'pending' | 'running' | 'pass' | 'fail';

export interface RelayTestResult {
  url: string;
  status: RelayTestStatus;
  connect: StepResult;
  subscribe: StepResult;
  request: StepResult;
  response: StepResult;
  presence: StepResult;
  payloads: PayloadResult[];
  keepalive: KeepaliveResult;
  messages: RelayMessage[];
}

/** What the page holds for a relay: a test's result, or a placeholder made before it reports. */
export interface RelayEntry {
  url: string;
  status: RelayTestStatus;
  connect: Partial<StepResult>;
  subscribe: Partial<StepResult>;
  request: Partial<StepResult>;
  response: Partial<StepResult>;
  presence: Partial<StepResult>;
  payloads: (Partial<PayloadResult> & { size: number })[];
  keepalive: Partial<KeepaliveResult>;
  messages: RelayMessage[];
}

export const newStepResult = (): StepResult => ({ ok: false, latency_ms: null, event_id: null, error: null });

export const newPayloadResult = (size: number): PayloadResult => ({
  size,
  ok: false,
  event_id: null,
  latency_ms: null,
  error: null
});

export function newRelayTestResult(url: string): RelayTestResult {
  return {
    url,
    status: 'pending',
    connect: newStepResult(),
    subscribe: newStepResult(),
    request: newStepResult(),
    response: newStepResult(),
    presence: newStepResult(),
    payloads: PAYLOAD_SIZES.map(newPayloadResult),
    keepalive: { ok: false, duration_s: null, disconnects: null, error: null },
    messages: []
  };
}

/** The entry the page shows for a relay whose test has not reported yet. */
export function placeholderEntry(url: string): RelayEntry {
  return {
    url,
    status: 'pending',
    connect: {},
    subscribe: {},
    request: {},
    response: {},
    presence: {},
    payloads: PAYLOAD_SIZES.map((size) => ({ size })),
    keepalive: {},
    messages: []
  };
}

/** A copy that later changes of the test do not reach. */
export const copyResult = (result: RelayTestResult): RelayTestResult => structuredClone(result);
