// A Samba smbd of the test's own on a free loopback port (or on an address of a network namespace
// the test made), serving one read-only share to one user (the system account "daemon" with a
// test password). Ends the processes it started.
import { execSync, spawn, type ChildProcess } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, type Profile } from '../harness';
import { accepts, freePort } from '../network';

export const SMB_USER = 'daemon';
export const SMB_PASSWORD = 'korvel-Secret-1';

/** Where smbd listens and what it asks: loopback and the shared test password unless given. */
export interface SambaPlace {
  /** A network namespace the test made, and smbd's address in it. */
  netns?: { name: string; address: string };
  password?: string;
}

export class Samba {
  private process?: ChildProcess;
  readonly config: string;
  readonly address: string;
  readonly password: string;
  port = 0;

  constructor(
    private readonly scratch: string,
    private readonly share: { name: string; path: string },
    private readonly place: SambaPlace = {}
  ) {
    this.config = join(scratch, 'smb.conf');
    this.address = place.netns?.address ?? '127.0.0.1';
    this.password = place.password ?? SMB_PASSWORD;
  }

  async start(): Promise<void> {
    this.port = await freePort();
    const dir = (name: string) => {
      mkdirSync(join(this.scratch, name), { recursive: true });
      return join(this.scratch, name);
    };
    writeFileSync(
      this.config,
      [
        '[global]',
        '  server role = standalone server',
        `  smb ports = ${this.port}`,
        `  interfaces = ${this.address}`,
        '  bind interfaces only = yes',
        '  disable netbios = yes',
        `  private dir = ${dir('private')}`,
        `  lock directory = ${dir('lock')}`,
        `  state directory = ${dir('state')}`,
        `  cache directory = ${dir('cache')}`,
        `  pid directory = ${dir('pid')}`,
        `  ncalrpc dir = ${dir('ncalrpc')}`,
        `  binddns dir = ${dir('binddns')}`,
        `  log file = ${dir('log')}/log.%m`,
        `  passdb backend = tdbsam:${join(this.scratch, 'private')}/passdb.tdb`,
        '  server min protocol = SMB2_02',
        '  map to guest = never',
        '  load printers = no',
        '  disable spoolss = yes',
        `[${this.share.name}]`,
        `  path = ${this.share.path}`,
        '  read only = yes',
        `  valid users = ${SMB_USER}`,
        ''
      ].join('\n')
    );
    execSync(`smbpasswd -c '${this.config}' -a -s ${SMB_USER} >/dev/null`, {
      input: `${this.password}\n${this.password}\n`
    });
    const smbd = ['smbd', '--foreground', '--no-process-group', '-s', this.config];
    const [program, ...args] = this.place.netns ? ['ip', 'netns', 'exec', this.place.netns.name, ...smbd] : smbd;
    this.process = spawn(program, args, { stdio: 'ignore', detached: true });
    for (let i = 0; i < 200; i++) {
      if (await accepts(this.port, this.address)) return;
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error('smbd did not start');
  }

  /** Ends smbd and every helper process that was started with this configuration. */
  stop(): void {
    const mine = readdirSync('/proc')
      .filter((name) => /^\d+$/.test(name))
      .filter((pid) => {
        try {
          return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(this.config);
        } catch {
          return false;
        }
      })
      .map(Number);
    for (const pid of mine) {
      try {
        process.kill(pid, 'SIGTERM');
      } catch {
        // already gone
      }
    }
  }
}

/**
 * A scratch folder whose `music` folder `fill` writes (given the scratch folder for anything
 * else), shared as "music" by a started smbd.
 * smbd serves the files as the user's account, so the folders are made readable by it.
 */
export async function startSambaShare(
  prefix: string,
  fill: (music: string, scratch: string) => void = () => {},
  place: SambaPlace = {}
): Promise<{ scratch: string; music: string; samba: Samba }> {
  const scratch = mkdtempSync(join(tmpdir(), prefix));
  const music = join(scratch, 'music');
  mkdirSync(music);
  fill(music, scratch);
  for (const path of [scratch, music]) chmodSync(path, 0o755);
  const samba = new Samba(join(scratch, 'samba'), { name: 'music', path: music }, place);
  await samba.start();
  return { scratch, music, samba };
}

/** The window of an SMB test: its SMB proxy listens on a free port of its own. */
export async function startSmbSession(
  profile: Profile,
  options: { env?: Record<string, string>; secretService?: boolean } = {}
): Promise<Session> {
  return Session.start(profile, { ...options, env: { SMB_PROXY_PORT: String(await freePort()), ...options.env } });
}
