// Answers of a real MiniDLNA, recorded by tests/fixtures/upnp/record.ts, replayed as a UPnP
// transport: a request is answered only when its address and body equal a recorded request.

import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { HttpError, type HttpResponse } from '$shell/http';
import type { UpnpPost, UpnpTransport } from '$library/upnp/deviceClient';

import type { RecordedAnswer } from '../../tests/fixtures/upnp/record';

const file = join(dirname(fileURLToPath(import.meta.url)), '../../tests/fixtures/upnp/minidlna-answers.json');
export const recorded: { server: { ip: string; base: string }; answers: RecordedAnswer[] } = JSON.parse(
  readFileSync(file, 'utf8')
);

export function answer(name: string): RecordedAnswer {
  const found = recorded.answers.find((a) => a.name === name);
  if (!found) throw new Error(`no recorded answer "${name}"`);
  return found;
}

export function asResponse(recordedAnswer: Pick<RecordedAnswer, 'status' | 'headers' | 'body'>): HttpResponse {
  const response = { data: recordedAnswer.body, status: recordedAnswer.status, headers: recordedAnswer.headers };
  if (response.status >= 400) throw new HttpError(response);
  return response;
}

export interface ReplayTransport extends UpnpTransport {
  gets: string[];
  posts: UpnpPost[];
}

export function recordedTransport(): ReplayTransport {
  const transport: ReplayTransport = {
    gets: [],
    posts: [],
    async makeUpnpGet({ url }) {
      transport.gets.push(url);
      const found = recorded.answers.find((a) => a.request.method === 'GET' && a.request.url === url);
      if (!found) throw new HttpError({ data: '', status: 404, headers: {} });
      return asResponse(found);
    },
    async makeUpnpPost(post) {
      transport.posts.push(post);
      const found = recorded.answers.find(
        (a) => a.request.method === 'POST' && a.request.url === post.url && a.request.body === post.xml
      );
      if (!found) throw new Error(`no recorded answer for ${post.actionName} ${post.xml}`);
      return asResponse(found);
    }
  };
  return transport;
}
