// @vitest-environment happy-dom
import { afterEach, describe, expect, test, vi } from 'vitest';

const native = vi.hoisted(() => ({ invoke: vi.fn().mockResolvedValue(null) }));
vi.mock('$shell/native', () => native);

import {
  bindAppShortcuts,
  bindHotkey,
  isTypingTarget,
  matchesHotkey,
  unbindHotkey,
  type HotkeyListener
} from './hotkeys';

const bound: HotkeyListener[] = [];
afterEach(() => {
  bound.splice(0).forEach(unbindHotkey);
  native.invoke.mockClear();
});

function press(
  key: string,
  mods: Partial<Record<'altKey' | 'ctrlKey' | 'metaKey' | 'shiftKey', boolean>> = {},
  target: EventTarget = window
) {
  const events = ['keydown', 'keyup'].map(
    (type) => new KeyboardEvent(type, { key, bubbles: true, cancelable: true, ...mods })
  );
  for (const e of events) target.dispatchEvent(e);
  return events;
}

describe('matcher', () => {
  const ctrlK = { bindKey: 'k', modifiers: { ctrlKey: true } };
  const quit = { bindKey: 'q', modifiers: [{ ctrlKey: true }, { metaKey: true }] };
  const event = (key: string, mods = {}) => new KeyboardEvent('keyup', { key, ...mods });
  test.each([
    [ctrlK, 'k', { ctrlKey: true }, true],
    [ctrlK, 'k', { ctrlKey: true, shiftKey: true }, false],
    [ctrlK, 'k', { ctrlKey: true, altKey: true }, false],
    [ctrlK, 'k', { metaKey: true }, false],
    [ctrlK, 'K', { ctrlKey: true }, false],
    [quit, 'q', { ctrlKey: true }, true],
    [quit, 'q', { metaKey: true }, true],
    [quit, 'q', { ctrlKey: true, metaKey: true }, false],
    [{ bindKey: 'ArrowLeft' }, 'ArrowLeft', {}, true],
    [{ bindKey: 'ArrowLeft' }, 'ArrowLeft', { altKey: true }, false],
    [{ bindKey: '=', modifiers: { altKey: true } }, '=', { altKey: true, shiftKey: true }, false],
    [{ bindKey: '-', modifiers: { altKey: true } }, '-', { altKey: true }, true],
    [{ bindKey: ' ' }, ' ', {}, true]
  ])('%j with %s %j → %s', (binding, key, mods, expected) => {
    expect(matchesHotkey(event(key, mods), binding)).toBe(expected);
  });
});

describe('bindHotkey', () => {
  test('runs on its event kind only, cancels both events, and stops after unbinding', () => {
    const up = vi.fn();
    const down = vi.fn();
    bound.push(bindHotkey({ bindKey: 'k', modifiers: { ctrlKey: true }, handle: up }));
    bound.push(bindHotkey({ bindKey: 'ArrowLeft', modifiers: { altKey: true }, type: 'keydown', handle: down }));
    const [kd, ku] = press('k', { ctrlKey: true });
    expect(up).toHaveBeenCalledOnce();
    expect(up.mock.calls[0][0].type).toBe('keyup');
    expect(kd.defaultPrevented && ku.defaultPrevented).toBe(true);
    press('ArrowLeft', { altKey: true });
    press('ArrowLeft', { altKey: true });
    expect(down).toHaveBeenCalledTimes(2);
    const [other] = press('j', { ctrlKey: true });
    expect(other.defaultPrevented).toBe(false);
    unbindHotkey(bound[0]);
    press('k', { ctrlKey: true });
    expect(up).toHaveBeenCalledOnce();
  });

  test('ignore: plain Space does nothing while typing in a field', () => {
    const toggle = vi.fn();
    bound.push(bindHotkey({ bindKey: ' ', handle: toggle, ignore: isTypingTarget }));
    const input = document.body.appendChild(document.createElement('input'));
    const [kd] = press(' ', {}, input);
    expect(toggle).not.toHaveBeenCalled();
    expect(kd.defaultPrevented).toBe(false);
    press(' ', {}, document.body);
    expect(toggle).toHaveBeenCalledOnce();
    input.remove();
  });
});

test('app shortcuts: Ctrl+Q and Cmd+Q hide then close the window; Alt+arrows walk the history', () => {
  bound.push(...bindAppShortcuts());
  press('q', { ctrlKey: true });
  expect(native.invoke.mock.calls).toEqual([
    ['plugin:window|hide', { label: 'main' }],
    ['plugin:window|close', { label: 'main' }]
  ]);
  press('q', { ctrlKey: true, metaKey: true });
  press('q', { metaKey: true });
  expect(native.invoke).toHaveBeenCalledTimes(4);
  const back = vi.spyOn(history, 'back').mockImplementation(() => {});
  const forward = vi.spyOn(history, 'forward').mockImplementation(() => {});
  press('ArrowLeft', { altKey: true });
  press('ArrowRight', { altKey: true });
  press('ArrowLeft');
  expect([back.mock.calls.length, forward.mock.calls.length]).toEqual([1, 1]);
});
