// The UPnP control point's client of one device: its device and service descriptions, fetched
// once and kept for the client's life, and SOAP actions on its services. Every request goes
// through the transport, by default the interface's HTTP helper with a 500 ms connect time-out.

import { http, HttpError, type HttpResponse } from '$shell/http';
import {
  readDeviceDescription,
  readServiceDescription,
  type DeviceDescription,
  type ServiceDescription
} from './descriptions';
import { upnpError } from './errors';
import { SERVICE_ID_PREFIX } from './names';
import { buildSoapRequest, readSoapAnswer, type ArgumentValue } from './soap';

export const UPNP_TIMEOUT_MS = 500;

export interface UpnpPost {
  url: string;
  serviceType: string;
  actionName: string;
  xml: string;
  timeout?: number;
  /** A second action sent right after this one answers without a fault (see FollowUp). */
  then?: Omit<UpnpPost, 'then' | 'timeout'>;
}

const soapHeaders = (serviceType: string, actionName: string) => ({
  'content-type': 'text/xml; charset="utf-8"',
  soapaction: `"${serviceType}#${actionName}"`
});

export interface UpnpTransport {
  makeUpnpGet(request: { url: string; timeout?: number }): Promise<HttpResponse>;
  makeUpnpPost(request: UpnpPost): Promise<HttpResponse>;
}

export function upnpGet({ url, timeout = UPNP_TIMEOUT_MS }: { url: string; timeout?: number }): Promise<HttpResponse> {
  return http.get(url, { timeout });
}

export function upnpPost({
  url,
  serviceType,
  actionName,
  xml,
  timeout = UPNP_TIMEOUT_MS,
  then
}: UpnpPost): Promise<HttpResponse> {
  return http.post(url, xml, {
    timeout,
    headers: soapHeaders(serviceType, actionName),
    ...(then && {
      then: { method: 'POST', url: then.url, headers: soapHeaders(then.serviceType, then.actionName), body: then.xml }
    })
  });
}

export const upnpHttp = { makeUpnpGet: upnpGet, makeUpnpPost: upnpPost, upnpGet, upnpPost };

export function normaliseServiceId(serviceId: string): string {
  return serviceId.includes(':') ? serviceId : `${SERVICE_ID_PREFIX}${serviceId}`;
}

export interface UpnpDeviceClient {
  deviceDescription: DeviceDescription | Record<string, never>;
  serviceDescriptions: Record<string, ServiceDescription>;
  getDeviceDescription(): Promise<DeviceDescription>;
  getServiceDescription(serviceId: string): Promise<ServiceDescription>;
  callAction(serviceId: string, action: string, args?: Record<string, ArgumentValue>): Promise<Record<string, string>>;
  /**
   * Two actions of one service, the second sent as soon as the first has answered without a
   * fault (by the shell, with no round trip to the page when the transport can); answers both
   * outputs. A fault of the first fails it and the second is not sent.
   */
  callActionThen?(
    serviceId: string,
    first: { action: string; args?: Record<string, ArgumentValue> },
    second: { action: string; args?: Record<string, ArgumentValue> }
  ): Promise<[Record<string, string>, Record<string, string>]>;
}

export function createUpnpDeviceClient({
  url,
  http: transport = upnpHttp
}: {
  url: string;
  http?: UpnpTransport;
}): UpnpDeviceClient {
  let device: DeviceDescription | undefined;

  const client: UpnpDeviceClient = {
    deviceDescription: {},
    serviceDescriptions: {},

    async getDeviceDescription() {
      if (device) return device;
      const response = await transport.makeUpnpGet({ url });
      device = readDeviceDescription(response.data, url);
      client.deviceDescription = device;
      return device;
    },

    async getServiceDescription(serviceId) {
      const id = normaliseServiceId(serviceId);
      const service = (await client.getDeviceDescription()).services[id];
      if (!service) throw upnpError('ENOSERVICE', `Service ${id} not provided by device`);
      const cached = client.serviceDescriptions[id];
      if (cached) return cached;
      if (!service.SCPDURL) throw new Error(`Service ${id} has no SCPDURL`);
      const response = await transport.makeUpnpGet({ url: service.SCPDURL });
      const description = readServiceDescription(response.data);
      client.serviceDescriptions[id] = description;
      return description;
    },

    async callAction(serviceId, action, args = {}) {
      const post = await prepare(serviceId, action, args);
      return post.read(await send(post.request));
    },

    async callActionThen(serviceId, first, second) {
      const one = await prepare(serviceId, first.action, first.args);
      const two = await prepare(serviceId, second.action, second.args);
      const response = await send({ ...one.request, then: two.request });
      const outputs = one.read(response);
      // a transport that does not chain sends the second here, after the first's answer
      return [outputs, two.read(response.then ?? (await send(two.request)))];
    }
  };

  /** The SOAP request of an action, checked against the service description, and its reader. */
  async function prepare(serviceId: string, action: string, args: Record<string, ArgumentValue> = {}) {
    const id = normaliseServiceId(serviceId);
    const description = await client.getServiceDescription(id);
    const declared = Object.hasOwn(description.actions, action) ? description.actions[action] : undefined;
    if (!declared) throw upnpError('ENOACTION', `Action ${action} not implemented by service`);
    const { serviceType = '', controlURL } = device!.services[id];
    if (!controlURL) throw new Error(`Service ${id} has no controlURL`);
    const outputs = declared.outputs.map((output) => output.name ?? '');
    return {
      request: { url: controlURL, serviceType, actionName: action, xml: buildSoapRequest(action, serviceType, args) },
      read: (response: HttpResponse) => readSoapAnswer(response.data, response.status, action, outputs)
    };
  }

  async function send(request: UpnpPost): Promise<HttpResponse> {
    try {
      return await transport.makeUpnpPost(request);
    } catch (error) {
      // a SOAP fault comes with status 500: read it from the answer the error carries
      if (!(error instanceof HttpError)) throw error;
      return error.response;
    }
  }
  return client;
}
