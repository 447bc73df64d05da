// A MiniDLNA that can be stopped and started again at the same address: a network namespace of
// its own (as the other media-server tests use), one configuration, and the server process
// started and ended on demand.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createPeerNamespace } from '../../fixtures/upnp/namespace';
import { answers, stopChild, waitFor } from '../../fixtures/upnp/miniDlna';

export interface RestartableMediaServer {
  ip: string;
  udn: string;
  /** Starts the server and waits until its description answers. */
  start(): Promise<void>;
  /** Ends the server; the address stays, and refuses connections. */
  stop(): Promise<void>;
  /** Ends the server and removes the namespace and the scratch folder. */
  close(): Promise<void>;
}

export async function restartableMiniDlna(mediaFolder: string): Promise<RestartableMediaServer> {
  const scratch = mkdtempSync(join(tmpdir(), 'korvel-minidlna-'));
  const ns = createPeerNamespace('avl');
  for (const folder of ['db', 'log']) mkdirSync(join(scratch, folder));
  const conf = join(scratch, 'minidlna.conf');
  writeFileSync(
    conf,
    [
      `media_dir=A,${mediaFolder}`,
      `db_dir=${join(scratch, 'db')}`,
      `log_dir=${join(scratch, 'log')}`,
      `network_interface=${ns.peerSide}`,
      'port=8200',
      'friendly_name=Korvel Availability Server',
      'inotify=no',
      'serial=87654321',
      ''
    ].join('\n')
  );
  let child: ChildProcess | undefined;
  let description: string | undefined;
  const server: RestartableMediaServer = {
    ip: ns.ip,
    udn: '',
    async start() {
      child = spawn('ip', [...ns.exec('/usr/sbin/minidlnad'), '-d', '-f', conf, '-P', join(scratch, 'minidlna.pid')], {
        stdio: 'ignore'
      });
      await waitFor(
        async () => (description = await answers(`http://${ns.ip}:8200/rootDesc.xml`)) !== undefined,
        'MiniDLNA: the description'
      );
      server.udn = /<UDN>([^<]+)<\/UDN>/.exec(description!)?.[1] ?? '';
    },
    stop: () => stopChild(child),
    async close() {
      await stopChild(child);
      ns.remove();
      rmSync(scratch, { recursive: true, force: true });
    }
  };
  try {
    await server.start();
  } catch (error) {
    await server.close();
    throw error;
  }
  return server;
}
