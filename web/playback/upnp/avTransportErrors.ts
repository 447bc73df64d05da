// The error codes of the UPnP AVTransport service with the standard's texts, and the error a
// renderer's fault becomes: "AVT_" and the code, in place of the device client's "EUPNP".

export interface AvTransportErrorText {
  message: string;
  description: string;
}

export const AV_TRANSPORT_ERRORS: Readonly<Record<number, AvTransportErrorText>> = Object.freeze({
  401: { message: 'Invalid Action', description: 'No action by that name at this service.' },
  402: {
    message: 'Invalid Args',
    description:
      'Could be any of the following: not enough in args, too many in args, no in arg by that name, one or more in args are of the wrong data type.'
  },
  404: { message: 'Invalid Var', description: 'No state variable by that name at this service.' },
  501: {
    message: 'Action Failed',
    description: 'May be returned if the current state of the service prevents invoking that action.'
  },
  701: {
    message: 'Transition not available',
    description:
      'The immediate transition from the current transport state to the desired transport state is not supported by this device.'
  },
  702: { message: 'No contents', description: 'The media does not contain any contents that can be played.' },
  703: { message: 'Read error', description: 'The media cannot be read (for example, because of dust or a scratch).' },
  704: {
    message: 'Format not supported for playback',
    description: 'The storage format of the currently loaded media is not supported for playback by this device.'
  },
  705: { message: 'Transport is locked', description: 'The transport is "hold locked".' },
  706: {
    message: 'Write error',
    description: 'The media cannot be written (for example, because of dust or a scratch).'
  },
  707: {
    message: 'Media is protected or not writable',
    description: 'The media is write-protected or is of a not writable type.'
  },
  708: {
    message: 'Format not supported for recording',
    description: 'The storage format of the currently loaded media is not supported for recording by this device.'
  },
  709: { message: 'Media is full', description: 'There is no free space left on the loaded media.' },
  710: { message: 'Seek mode not supported', description: 'The specified seek mode is not supported by the device.' },
  711: {
    message: 'Illegal seek target',
    description: 'The specified seek target is not present on the media or is not specified in terms of the seek mode.'
  },
  712: { message: 'Play mode not supported', description: 'The specified play mode is not supported by the device.' },
  713: {
    message: 'Record quality not supported',
    description: 'The specified record quality is not supported by the device.'
  },
  714: {
    message: 'Illegal MIME-type',
    description: 'The specified resource has a MIME-type which is not supported by the AVTransport service.'
  },
  715: {
    message: 'Content "BUSY"',
    description: 'This indicates the resource is already being played by other means.'
  },
  716: { message: 'Resource not found', description: 'The resource to be played cannot be found in the network.' },
  717: {
    message: 'Play speed not supported',
    description: 'The specified playback speed is not supported by the AVTransport service.'
  },
  718: { message: 'Invalid InstanceID', description: 'The specified instanceID is invalid for this AVTransport.' },
  737: { message: 'No DNS Server', description: 'The DNS Server is not available (HTTP error 503).' },
  738: {
    message: 'Bad Domain Name',
    description: 'Unable to resolve the Fully Qualified Domain Name (HTTP error 502).'
  },
  739: {
    message: 'Server Error',
    description: 'The server that hosts the resource is unreachable or unresponsive (HTTP error 404/410).'
  }
});

const UNKNOWN: AvTransportErrorText = { message: 'Unknown error', description: 'No description available' };

export interface AvTransportError extends Error {
  code: string;
}

export function avTransportError(code: number): AvTransportError {
  const { message, description } = Object.hasOwn(AV_TRANSPORT_ERRORS, code) ? AV_TRANSPORT_ERRORS[code] : UNKNOWN;
  const error = new Error(`AVTransportError: ${code} - ${message} - ${description}`) as AvTransportError;
  error.code = `AVT_${code}`;
  return error;
}

/** A device client's "EUPNP" failure with a non-zero fault code as the AV error; others unchanged. */
export function toAvTransportError(error: unknown): unknown {
  const { code, extra } = (error ?? {}) as { code?: unknown; extra?: { errorCode?: unknown } };
  const faultCode = extra?.errorCode;
  if (code === 'EUPNP' && typeof faultCode === 'number' && faultCode !== 0) return avTransportError(faultCode);
  return error;
}
