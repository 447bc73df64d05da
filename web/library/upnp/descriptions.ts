// Device and service descriptions of UPnP, read with the webview's DOM parser.

import { refuseDeclarations } from './xml';

export interface IconRecord {
  mimetype?: string;
  width?: string;
  height?: string;
  depth?: string;
  url?: string;
}

export interface ServiceRecord {
  serviceType?: string;
  SCPDURL?: string;
  controlURL?: string;
  eventSubURL?: string;
}

export interface DeviceDescription {
  icons: IconRecord[];
  services: Record<string, ServiceRecord>;
  deviceType?: string;
  friendlyName?: string;
  manufacturer?: string;
  manufacturerURL?: string;
  modelName?: string;
  modelNumber?: string;
  modelDescription?: string;
  UDN?: string;
}

export interface ArgumentRecord {
  name?: string;
  relatedStateVariable?: string;
}

export interface StateVariableRecord {
  dataType: string;
  sendEvents?: string;
  allowedValues: string[];
  defaultValue?: string;
}

export interface ServiceDescription {
  actions: Record<string, { inputs: ArgumentRecord[]; outputs: ArgumentRecord[] }>;
  stateVariables: Record<string, StateVariableRecord>;
}

const DEVICE_FIELDS = [
  'deviceType',
  'friendlyName',
  'manufacturer',
  'manufacturerURL',
  'modelName',
  'modelNumber',
  'modelDescription',
  'UDN'
] as const;

function parseXml(text: unknown, what: string): Document {
  if (typeof text !== 'string') throw new Error(`${what} is not text`);
  const document = new DOMParser().parseFromString(refuseDeclarations(text), 'text/xml');
  const error = document.getElementsByTagName('parsererror')[0];
  if (error) throw new Error(`${what} is not well-formed XML: ${(error.textContent ?? '').trim()}`);
  return document;
}

function firstText(parent: Element, name: string): string | undefined {
  const element = parent.getElementsByTagName(name)[0];
  return element ? (element.textContent ?? '') : undefined;
}

function definedFields<T extends object>(record: T): T {
  return Object.fromEntries(Object.entries(record).filter(([, v]) => v !== undefined)) as T;
}

const absolute = (url: string | undefined, base: string) => (url === undefined ? undefined : new URL(url, base).href);

export function readDeviceDescription(text: unknown, descriptionUrl: string): DeviceDescription {
  const device = parseXml(text, 'Device description').getElementsByTagName('device')[0];
  if (!device) throw new Error(`Device description has no device element: ${descriptionUrl}`);
  const base = new URL(descriptionUrl).href;
  const icons = [...device.getElementsByTagName('icon')].map((icon) =>
    definedFields({
      mimetype: firstText(icon, 'mimetype'),
      width: firstText(icon, 'width'),
      height: firstText(icon, 'height'),
      depth: firstText(icon, 'depth'),
      url: absolute(firstText(icon, 'url'), base)
    })
  );
  const services: Record<string, ServiceRecord> = {};
  for (const service of device.getElementsByTagName('service')) {
    services[firstText(service, 'serviceId') ?? ''] = definedFields({
      serviceType: firstText(service, 'serviceType'),
      SCPDURL: absolute(firstText(service, 'SCPDURL'), base),
      controlURL: absolute(firstText(service, 'controlURL'), base),
      eventSubURL: absolute(firstText(service, 'eventSubURL'), base)
    });
  }
  const fields = definedFields(Object.fromEntries(DEVICE_FIELDS.map((name) => [name, firstText(device, name)])));
  return { icons, services, ...fields };
}

export function readServiceDescription(text: unknown): ServiceDescription {
  const document = parseXml(text, 'Service description');
  const actions: ServiceDescription['actions'] = {};
  for (const action of document.getElementsByTagName('action')) {
    const entry = { inputs: [] as ArgumentRecord[], outputs: [] as ArgumentRecord[] };
    for (const argument of action.getElementsByTagName('argument')) {
      const record = definedFields({
        name: firstText(argument, 'name'),
        relatedStateVariable: firstText(argument, 'relatedStateVariable')
      });
      (firstText(argument, 'direction') === 'in' ? entry.inputs : entry.outputs).push(record);
    }
    actions[firstText(action, 'name') ?? ''] = entry;
  }
  const stateVariables: ServiceDescription['stateVariables'] = {};
  for (const variable of document.getElementsByTagName('stateVariable')) {
    const name = firstText(variable, 'name') ?? '';
    const dataType = firstText(variable, 'dataType');
    if (dataType === undefined) throw new Error(`Service description: state variable ${name} has no dataType`);
    stateVariables[name] = definedFields({
      dataType,
      sendEvents: variable.getAttribute('sendEvents') ?? undefined,
      allowedValues: [...variable.getElementsByTagName('allowedValue')].map((v) => v.textContent ?? ''),
      defaultValue: firstText(variable, 'defaultValue')
    });
  }
  return { actions, stateVariables };
}
