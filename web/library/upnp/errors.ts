// Errors of the UPnP control point: a machine-readable `code` beside the message, and the
// details a caller maps further (the device's own fault code, the HTTP status).

export type UpnpErrorCode = 'EUPNP' | 'ENOSERVICE' | 'ENOACTION';

export interface UpnpError extends Error {
  code: UpnpErrorCode | string;
  extra: Record<string, unknown>;
}

export function upnpError(code: string, message: string, extra: Record<string, unknown> = {}): UpnpError {
  const error = new Error(`${code}: ${message}`) as UpnpError;
  error.code = code;
  error.extra = extra;
  return error;
}
