// A box for a page component's test over an empty library database: before each test the
// database is made afresh, then the box; after it the page is unmounted and the box removed.
import { beforeEach } from 'vitest';
import { mountBox, type MountBox } from './mountBox';
import { freshDatabase } from './testDatabase';

export function pageBox(): MountBox {
  beforeEach(() => freshDatabase());
  return mountBox();
}
