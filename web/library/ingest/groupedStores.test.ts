import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it } from 'vitest';
import { db } from '../database';
import { freshDatabase } from '$testing/testDatabase';
import { GroupedStores } from './groupedStores';

beforeEach(freshDatabase);

describe('grouped album stores', () => {
  it('stores arriving during a transaction share the next one; a failing store undoes only itself', async () => {
    let transactions = 0;
    const stores = new GroupedStores<string>((work) => {
      transactions += 1;
      return db.transaction('rw', db.logs, work);
    });
    const store = (name: string, fails = false) =>
      stores.store(async () => {
        await db.logs.add({ timestamp: 0, operation: name, params: '[]', duration: 0 });
        if (fails) throw new Error(`${name} refused`);
        return `${name} stored`;
      });
    // the first runs alone; the other four wait for it and share one transaction, which the
    // failing one undoes, so those four run again one by one
    const outcomes = await Promise.allSettled([store('a'), store('b'), store('c', true), store('d'), store('e')]);
    expect(
      outcomes.map((outcome) => (outcome.status === 'fulfilled' ? outcome.value : String(outcome.reason)))
    ).toEqual(['a stored', 'b stored', 'Error: c refused', 'd stored', 'e stored']);
    expect((await db.logs.toArray()).map((entry) => entry.operation).sort()).toEqual(['a', 'b', 'd', 'e']);
    expect(transactions).toBe(1 + 1 + 4);

    // without a failure, waiting stores share one transaction and keep their own results
    transactions = 0;
    const shared = await Promise.all([store('f'), store('g'), store('h')]);
    expect(shared).toEqual(['f stored', 'g stored', 'h stored']);
    expect(transactions).toBe(2);
  });

  it('stores of different albums overlap within their transaction; two of one album never share one', async () => {
    let transactions = 0;
    const stores = new GroupedStores<number>((work) => {
      transactions += 1;
      return db.transaction('rw', db.logs, work);
    });
    let running = 0;
    let most = 0;
    // each store writes an entry for its album and answers how many entries the album has then
    const store = (album: string) =>
      stores.store(async () => {
        running += 1;
        most = Math.max(most, running);
        await db.logs.add({ timestamp: 0, operation: album, params: '[]', duration: 0 });
        const seen = (await db.logs.toArray()).filter((entry) => entry.operation === album).length;
        running -= 1;
        return seen;
      }, album);
    // 'first' runs alone; then [a, b, c] share a transaction: the second 'a' waits for the next
    // one, the 'c' behind it does not
    const seen = await Promise.all([store('first'), store('a'), store('b'), store('a'), store('c')]);
    expect(seen).toEqual([1, 1, 1, 2, 1]);
    expect(transactions).toBe(3);
    expect(most).toBe(3);
  });

  it('a store waiting for a key holds back the later stores of its other keys, and no other', async () => {
    const groups: string[][] = [];
    let current: string[] = [];
    const stores = new GroupedStores<string>((work) => {
      current = [];
      groups.push(current);
      return db.transaction('rw', db.logs, work);
    });
    const store = (name: string, keys: string[]) =>
      stores.store(async () => {
        current.push(name);
        await db.logs.add({ timestamp: 0, operation: name, params: '[]', duration: 0 });
        return name;
      }, keys);
    // behind the lead: A and B share an album, B and C a track; D shares nothing
    await Promise.all([
      store('lead', ['lead']),
      store('A', ['album']),
      store('B', ['album', 'track']),
      store('C', ['track']),
      store('D', ['other'])
    ]);
    expect(groups).toEqual([['lead'], ['A', 'D'], ['B'], ['C']]);
  });
});

describe('grouped album stores after a failure', () => {
  it('a failed group runs its stores again alone before a store sharing one of their keys starts', async () => {
    const order: string[] = [];
    const stores = new GroupedStores<string>((work) => db.transaction('rw', db.logs, work));
    const store = (name: string, album: string, fails = false) =>
      stores.store(async () => {
        await db.logs.add({ timestamp: 0, operation: name, params: '[]', duration: 0 });
        if (fails) throw new Error(`${name} refused`);
        order.push(name);
        return name;
      }, album);
    const outcomes = await Promise.allSettled([
      store('lead', 'lead'),
      store('a', 'one'),
      store('b', 'two', true),
      store('a again', 'one'),
      store('c', 'three')
    ]);
    expect(outcomes.map((outcome) => outcome.status)).toEqual([
      'fulfilled',
      'fulfilled',
      'rejected',
      'fulfilled',
      'fulfilled'
    ]);
    // 'a' ran in the failed group (undone) and then alone, before the store of its album that waited
    expect(order.lastIndexOf('a')).toBeLessThan(order.indexOf('a again'));
    expect((await db.logs.toArray()).map((entry) => entry.operation).sort()).toEqual(['a', 'a again', 'c', 'lead']);
  });
});

describe('a request the stores of a group make together', () => {
  it('is made once per group, after every write of the group, and waits for no store that never asks', async () => {
    let counts = 0;
    const countEntries = () => {
      counts += 1;
      return db.logs.count();
    };
    const stores = new GroupedStores<number | string>((work) => db.transaction('rw', db.logs, work));
    // each store writes `entries` entries, one request after another, then asks for the count
    const store = (name: string, entries: number, fails = false) =>
      stores.store(async (together) => {
        for (let at = 0; at < entries; at++)
          await db.logs.add({ timestamp: 0, operation: name, params: '[]', duration: 0 });
        if (fails) throw new Error(`${name} refused`);
        if (name === 'quiet') return 'asked nothing';
        return together('entries', countEntries);
      });
    // 'lead' runs alone; the next four share a transaction, in which 'b' writes long after 'a'
    // asked: 'a' still counts b's entries, and one count answers all
    const shared = await Promise.all([
      store('lead', 1),
      store('a', 1),
      store('b', 5),
      store('quiet', 2),
      store('c', 1)
    ]);
    expect(shared).toEqual([1, 10, 10, 'asked nothing', 10]);
    expect(counts).toBe(2);

    // 'd' runs alone; 'e' fails and undoes the group it shares with 'f' before 'f' asks, so 'f'
    // runs again alone, with its own count
    counts = 0;
    const outcomes = await Promise.allSettled([store('d', 1), store('e', 1, true), store('f', 2)]);
    expect(outcomes.map((outcome) => (outcome.status === 'fulfilled' ? outcome.value : 'failed'))).toEqual([
      11,
      'failed',
      13
    ]);
    expect(counts).toBe(2);
  });
});
