// Small network facts the end-to-end tests share: a free port, whether a port accepts, and
// whether this machine has a home-network address (the SMB proxy needs one to start; without
// it, the *-smb files run through ingest/run-smb-e2e.sh, which gives them one).
import { createConnection, createServer } from 'node:net';
import { networkInterfaces } from 'node:os';

/** A port nothing listens on at `host` right now. */
export function freePort(host = '127.0.0.1'): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, host, () => {
      const { port } = server.address() as { port: number };
      server.close(() => done(port));
    });
  });
}

/** Whether a TCP connection to `port` on `host` (loopback unless given) is accepted. */
export function accepts(port: number, host = '127.0.0.1'): Promise<boolean> {
  return new Promise((done) => {
    const socket = createConnection({ host, port }, () => {
      socket.destroy();
      done(true);
    });
    socket.once('error', () => done(false));
  });
}

export const hasLanAddress = Object.values(networkInterfaces())
  .flat()
  .some((entry) => entry?.family === 'IPv4' && /^(192\.168\.|10\.|172\.(1[6-9]|2\d|3[01])\.)/.test(entry.address));
