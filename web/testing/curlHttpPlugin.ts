// Test support: a stand-in for the shell's HTTP plugin that drives the curl program, for the HTTP
// helper's own tests against a local server: the same libcurl, so its error texts are the ones
// Linux produces. Each answer's body is handed over in two parts, so the joining is exercised, unless it
// is small enough to come whole with the send's answer.
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { HttpClientConfig } from '$shell/plugins';
import type { CommandArgs } from './commandArgs';

export interface CurlHttpPlugin {
  handle(cmd: string, args: CommandArgs): Promise<unknown>;
  /** The client configuration of every request prepared, by its resource id. */
  prepared: Map<number, HttpClientConfig & { data: string | null }>;
  /** The parts of each answer's body not read yet, by the body's resource id. */
  bodies: Map<number, Uint8Array[]>;
  /** The resource ids of the bodies the interface cancelled. */
  cancelled: number[];
  /** Read failures to answer instead of a body, by the body's resource id. */
  readFailures: Map<number, string>;
  /** Takes a resource id, as the plugin does for each request and body. */
  nextRid(): number;
}

/** `scratch`: a folder for curl's header and body files. */
export function curlHttpPlugin(scratch: string): CurlHttpPlugin {
  let rid = 1;
  const nextRid = () => rid++;
  const prepared = new Map<number, HttpClientConfig & { data: string | null }>();
  const bodies = new Map<number, Uint8Array[]>();
  const cancelled: number[] = [];
  const readFailures = new Map<number, string>();

  function curl(config: HttpClientConfig & { data: string | null }, n: number) {
    const headerFile = join(scratch, `h${n}`);
    const bodyFile = join(scratch, `b${n}`);
    const args = [
      '-sS',
      '--compressed',
      '--connect-timeout',
      String(config.connectTimeout / 1000),
      '-D',
      headerFile,
      '-o',
      bodyFile
    ];
    args.push(...(config.method === 'HEAD' ? ['--head'] : ['-X', config.method]));
    for (const [name, value] of config.headers) args.push('-H', `${name}: ${value}`);
    if (config.data) args.push('--data-binary', '@-');
    args.push(config.url);
    return new Promise<{ status: number; headers: [string, string][]; body: Uint8Array }>((done, fail) => {
      const child = execFile('curl', args, { encoding: 'buffer' }, (error, _out, err) => {
        if (error)
          return fail(
            err
              .toString()
              .replace(/^curl: \(\d+\) /, '')
              .trim()
          );
        const lines = readFileSync(headerFile, 'latin1').split('\r\n');
        const status = Number(lines[0].split(' ')[1]);
        const headers = lines
          .slice(1)
          .filter((l) => l.includes(':'))
          .map((l) => [l.slice(0, l.indexOf(':')), l.slice(l.indexOf(':') + 1).trim()] as [string, string]);
        let body = new Uint8Array();
        try {
          if (config.method !== 'HEAD') body = readFileSync(bodyFile);
        } catch {
          // no body written
        }
        done({ status, headers, body });
      });
      child.stdin!.end(config.data ? Buffer.from(config.data) : undefined);
    });
  }

  // The send's answer: the body whole when the request allows it inline (as base64), else the
  // id of a body to read.
  async function send(requestRid: number) {
    const config = prepared.get(requestRid)!;
    const answer = await curl(config, requestRid);
    const head = { status: answer.status, statusText: '', url: config.url, headers: answer.headers };
    const inline = typeof config.inlineBodyBytes === 'number' ? config.inlineBodyBytes : 0;
    if (inline > 0 && answer.body.length <= inline)
      return { ...head, rid: 0, body: Buffer.from(answer.body).toString('base64') };
    const bodyRid = nextRid();
    // the body arrives in two parts to exercise the joining
    const cut = Math.floor(answer.body.length / 2);
    bodies.set(
      bodyRid,
      [answer.body.subarray(0, cut), answer.body.subarray(cut)].filter((p) => p.length)
    );
    return { ...head, rid: bodyRid };
  }

  async function handle(cmd: string, args: CommandArgs) {
    switch (cmd) {
      case 'plugin:http|fetch': {
        const id = nextRid();
        prepared.set(id, args.clientConfig);
        return args.clientConfig.sendNow === true ? send(id) : id;
      }
      case 'plugin:http|fetch_send':
        return send(args.rid);
      case 'plugin:http|fetch_read_body':
        if (readFailures.has(args.rid)) throw readFailures.get(args.rid);
        return bodies.get(args.rid)!.shift() ?? new Uint8Array();
      case 'plugin:http|fetch_cancel_body':
        cancelled.push(args.rid);
        bodies.delete(args.rid);
        return null;
    }
    throw `unexpected command ${cmd}`;
  }

  return { handle, prepared, bodies, cancelled, readFailures, nextRid };
}
