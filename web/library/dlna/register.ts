// Plugs the media-server source into the library pipeline: the scan's lister of `dlna`
// libraries and the folder ingestion's item reader of `dlna` folders. Called once at start-up.

import { registerItemReader } from '../ingest/ingestFolder';
import { pipelineServices } from '../sync/pipeline';
import { listDlnaAlbumFolders, listDlnaFolderTracks } from './mediaServerSource';

export function registerMediaServerSource(): void {
  pipelineServices.listDlnaAlbumFolders = async (library) => {
    const { results, errors } = await listDlnaAlbumFolders(library);
    if (errors.length > 0) {
      console.warn('DLNA | Folders skipped |', errors.map(({ item, error }) => ({ id: item?.id, error: error instanceof Error ? error.message : String(error) })));
    }
    return { results };
  };
  registerItemReader('dlna', (folder) => listDlnaFolderTracks(folder));
}
