// A worker that reads the tags of local files, so the parsing runs beside the page's main thread.
// It reaches the files through the byte route of the native bridge, with the invoke key and
// Korvel's origin that the page hands it first; each answer carries what the ingestion uses.
import { readTagsFromFile } from './readTags';
import { errorMessage } from '$shell/errors';

export type TagWorkerRequest =
  { type: 'start'; key: string; origin: string } | { type: 'read'; id: number; href: string };

export type TagWorkerAnswer =
  | {
      id: number;
      ok: true;
      metadata: Pick<Awaited<ReturnType<typeof readTagsFromFile>>, 'common' | 'format' | 'quality'>;
    }
  | { id: number; ok: false; message: string };

const scope = globalThis as unknown as {
  __korvelKey?: string;
  __korvelOrigin?: string;
  onmessage: ((event: MessageEvent<TagWorkerRequest>) => void) | null;
  postMessage(answer: TagWorkerAnswer): void;
};

scope.onmessage = async ({ data: request }) => {
  if (request.type === 'start') {
    scope.__korvelKey = request.key;
    scope.__korvelOrigin = request.origin;
    return;
  }
  try {
    const { common, format, quality } = await readTagsFromFile(request.href);
    scope.postMessage({ id: request.id, ok: true, metadata: { common, format, quality } });
  } catch (error) {
    scope.postMessage({ id: request.id, ok: false, message: errorMessage(error) });
  }
};
