import { afterAll, beforeAll, describe, expect, test, vi } from 'vitest';

const native = vi.hoisted(() => ({ invoke: vi.fn().mockResolvedValue(null), listen: vi.fn() }));
vi.mock('$shell/native', () => native);

import { formatLogArgument, installConsoleBridge, locationFromStack, stripTerminalEscapes } from './consoleBridge';

describe('formatLogArgument', () => {
  const cyclic: Record<string, unknown> = { a: 1 };
  cyclic.self = cyclic;
  const noStack = new TypeError('bad type');
  noStack.stack = undefined;
  test.each([
    ['text', 'text'],
    [42, '42'],
    [true, 'true'],
    [null, 'null'],
    [undefined, 'undefined'],
    [[1, 'a'], '[1,"a"]'],
    [{ platform: 'linux', isDebug: false }, '{"platform":"linux","isDebug":false}'],
    [noStack, 'Error: bad type | Stack: No stack trace']
  ])('%j → %s', (arg, text) => {
    expect(formatLogArgument(arg)).toBe(text);
  });
  test('errors carry their stack; cycles give the unserializable text', () => {
    const e = new RangeError('out');
    expect(formatLogArgument(e)).toBe(`Error: out | Stack: ${e.stack}`);
    expect(formatLogArgument(cyclic)).toMatch(/^\[Unserializable Object: [^]*circular[^]*\]$/i);
  });
});

describe('locationFromStack', () => {
  test.each([
    [
      'Error\n    at send (a.js:1:2)\n    at level (a.js:3:4)\n    at tick (korvel://localhost/_app/x.js:10:20)',
      'tick@korvel://localhost/_app/x.js:10:20'
    ],
    [
      'Error\n    at send (a.js:1:2)\n    at level (a.js:3:4)\n    at korvel://localhost/_app/x.js:10:20',
      '<anonymous>@korvel://localhost/_app/x.js:10:20'
    ],
    ['Error\n    at send (a.js:1:2)\n    at level (a.js:3:4)', undefined],
    [
      'send@a.js:1:2\n@a.js:2:2\nforEach@[native code]\nlevel@a.js:3:4\ntick@korvel://localhost/x.js:10:20',
      'tick@korvel://localhost/x.js:10:20'
    ],
    ['send@a.js:1:2\nlevel@a.js:3:4', undefined],
    [undefined, undefined]
  ])('%s → %s', (stack, location) => {
    expect(locationFromStack(stack)).toBe(location);
  });
});

test('terminal escapes are stripped', () => {
  expect(stripTerminalEscapes('\u001b[1;31mred\u001b[0m plain \u009b2Kx')).toBe('red plain x');
});

describe('installed bridge', () => {
  const printed: [string, unknown[]][] = [];
  const originals = { ...console };
  let nativeListener: (e: { payload: { level: number; message: string } }) => void = () => {};

  beforeAll(async () => {
    for (const name of ['log', 'debug', 'info', 'warn', 'error'] as const)
      console[name] = (...args: unknown[]) => printed.push([name, args]);
    native.listen.mockImplementation(async (event: string, handler: typeof nativeListener) => {
      expect(event).toBe('log://log');
      nativeListener = handler;
      return () => {};
    });
    await installConsoleBridge();
  });
  afterAll(() => Object.assign(console, originals));

  test('each call prints at once and sends one record per call from a timer, with its level', async () => {
    vi.useFakeTimers();
    try {
      printed.length = 0;
      native.invoke.mockClear();
      const record = { platform: 'linux' };
      console.info('HOOK BOOT |', record);
      console.debug('App Local Data Path:', '/x');
      console.log(undefined, null, 42);
      console.warn('w');
      console.error('e');
      expect(printed.map(([name]) => name)).toEqual(['info', 'debug', 'log', 'warn', 'error']);
      expect(printed[0][1][1]).toBe(record);
      expect(native.invoke).not.toHaveBeenCalled();
      await vi.runAllTimersAsync();
      const sent = native.invoke.mock.calls.map(([cmd, args]) => [cmd, args.level, args.message]);
      expect(sent).toEqual([
        ['plugin:log|log', 3, 'HOOK BOOT | {"platform":"linux"}'],
        ['plugin:log|log', 2, 'App Local Data Path: /x'],
        ['plugin:log|log', 1, 'undefined null 42'],
        ['plugin:log|log', 4, 'w'],
        ['plugin:log|log', 5, 'e']
      ]);
      for (const [, args] of native.invoke.mock.calls)
        expect(Object.keys(args).sort()).toEqual(expect.arrayContaining(['level', 'message']));
    } finally {
      vi.useRealTimers();
    }
  });

  test('a failed send is dropped quietly', async () => {
    native.invoke.mockRejectedValueOnce('log plugin down');
    console.info('lost line');
    await new Promise((r) => setTimeout(r, 5));
  });

  test('native records print without escapes at their level and are not sent back', async () => {
    printed.length = 0;
    native.invoke.mockClear();
    nativeListener({ payload: { level: 4, message: '\u001b[33mnative warning\u001b[0m' } });
    expect(printed).toEqual([['warn', ['native warning']]]);
    expect(() => nativeListener({ payload: { level: 9, message: 'x' } })).toThrow('unknown log level 9');
    await new Promise((r) => setTimeout(r, 5));
    expect(native.invoke).not.toHaveBeenCalled();
  });
});
