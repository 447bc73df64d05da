// A database middleware for the tests that count the requests the code under test makes.
import type { DBCore, DBCoreTable, Middleware } from 'dexie';

/** Each table's core with what `wrap` answers for that table put in place of its own. */
export function tableWatch(
  name: string,
  wrap: (table: DBCoreTable, tableName: string) => Partial<DBCoreTable>
): Middleware<DBCore> {
  return {
    stack: 'dbcore',
    name,
    create: (down) => ({
      ...down,
      table(tableName) {
        const table = down.table(tableName);
        return { ...table, ...wrap(table, tableName) };
      }
    })
  };
}
