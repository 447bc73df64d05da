// The names UPnP devices and documents are written with, kept in one place for every client:
// device types, service ids, the object classes of music, and the XML namespaces of DIDL-Lite
// and of SOAP control messages.

export const MEDIA_SERVER_DEVICE_TYPE = 'urn:schemas-upnp-org:device:MediaServer:1';
export const MEDIA_RENDERER_DEVICE_TYPE = 'urn:schemas-upnp-org:device:MediaRenderer:1';
export const OPENHOME_SOURCE_DEVICE_TYPE = 'urn:av-openhome-org:device:Source:1';

export const SERVICE_ID_PREFIX = 'urn:upnp-org:serviceId:';
export const AV_TRANSPORT = `${SERVICE_ID_PREFIX}AVTransport`;
export const RENDERING_CONTROL = `${SERVICE_ID_PREFIX}RenderingControl`;
export const CONNECTION_MANAGER = `${SERVICE_ID_PREFIX}ConnectionManager`;

export const MUSIC_TRACK_CLASS = 'object.item.audioItem.musicTrack';
export const MUSIC_ALBUM_CLASS = 'object.container.album.musicAlbum';

export const DIDL_NAMESPACE = 'urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/';
export const DUBLIN_CORE_NAMESPACE = 'http://purl.org/dc/elements/1.1/';
export const UPNP_NAMESPACE = 'urn:schemas-upnp-org:metadata-1-0/upnp/';

export const SOAP_ENVELOPE_NS = 'http://schemas.xmlsoap.org/soap/envelope/';
export const SOAP_ENCODING_NS = 'http://schemas.xmlsoap.org/soap/encoding/';
