// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { recorded, recordedTransport } from '$testing/recordedServer';
import { deviceClientFor } from './rendererClient';

describe('the device client of a renderer address', () => {
  it('reads the descriptions once for every command, and afresh after a failed request', async () => {
    const transport = recordedTransport();
    const address = `${recorded.server.base}/rootDesc.xml`;
    const described = [address, `${recorded.server.base}/ContentDir.xml`];
    for (let command = 0; command < 3; command++)
      await deviceClientFor(address, transport).getServiceDescription('ContentDirectory');
    expect(transport.gets).toEqual(described);
    expect(deviceClientFor(address, recordedTransport())).not.toBe(deviceClientFor(address, transport));

    // no recorded answer: the request fails, and the next command reads the renderer again
    await expect(
      deviceClientFor(address, transport).callAction('ContentDirectory', 'GetSystemUpdateID')
    ).rejects.toThrow();
    await deviceClientFor(address, transport).getServiceDescription('ContentDirectory');
    expect(transport.gets).toEqual([...described, ...described]);
  });
});
