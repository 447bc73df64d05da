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
}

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
  timeout = UPNP_TIMEOUT_MS
}: UpnpPost): Promise<HttpResponse> {
  return http.post(url, xml, {
    timeout,
    headers: { 'content-type': 'text/xml; charset="utf-8"', soapaction: `"${serviceType}#${actionName}"` }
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
      const id = normaliseServiceId(serviceId);
      const description = await client.getServiceDescription(id);
      const declared = Object.hasOwn(description.actions, action) ? description.actions[action] : undefined;
      if (!declared) throw upnpError('ENOACTION', `Action ${action} not implemented by service`);
      const { serviceType = '', controlURL } = device!.services[id];
      if (!controlURL) throw new Error(`Service ${id} has no controlURL`);
      let response: HttpResponse;
      try {
        response = await transport.makeUpnpPost({
          url: controlURL,
          serviceType,
          actionName: action,
          xml: buildSoapRequest(action, serviceType, args)
        });
      } catch (error) {
        // a SOAP fault comes with status 500: read it from the answer the error carries
        if (!(error instanceof HttpError)) throw error;
        response = error.response;
      }
      const outputs = declared.outputs.map((output) => output.name ?? '');
      return readSoapAnswer(response.data, response.status, action, outputs);
    }
  };
  return client;
}
