// One binder for every keyboard shortcut: the key value and all four modifier flags must match
// exactly. A binding listens to key down and key up, cancels the default action of both, and
// runs its action only on the kind of event it names.
import { closeWindow, hideWindow } from './plugins';

export interface ModifierSet {
  altKey?: boolean;
  ctrlKey?: boolean;
  metaKey?: boolean;
  shiftKey?: boolean;
}

export interface HotkeyBinding {
  /** The key value as the event reports it, compared exactly ("k", "ArrowLeft", " "). */
  bindKey: string;
  /** One set or a list of sets; none means no modifier pressed. */
  modifiers?: ModifierSet | ModifierSet[];
  handle: (event: KeyboardEvent) => unknown;
  ignore?: (event: KeyboardEvent) => boolean;
  type?: 'keyup' | 'keydown';
}

export type HotkeyListener = (event: KeyboardEvent) => void;

const FLAGS = ['altKey', 'ctrlKey', 'metaKey', 'shiftKey'] as const;

export function matchesHotkey(
  event: KeyboardEvent,
  { bindKey, modifiers = {} }: Pick<HotkeyBinding, 'bindKey' | 'modifiers'>
): boolean {
  const sets = Array.isArray(modifiers) ? modifiers : [modifiers];
  return event.key === bindKey && sets.some((set) => FLAGS.every((flag) => event[flag] === (set[flag] ?? false)));
}

export function bindHotkey(binding: HotkeyBinding): HotkeyListener {
  const { handle, ignore = () => false, type = 'keyup' } = binding;
  const listener: HotkeyListener = (event) => {
    if (ignore(event) || !matchesHotkey(event, binding)) return;
    event.preventDefault();
    if (event.type === type) handle(event);
  };
  window.addEventListener('keydown', listener);
  window.addEventListener('keyup', listener);
  return listener;
}

/** Removes a binding's listener from both kinds of key event. */
export function unbindHotkey(listener: HotkeyListener): void {
  window.removeEventListener('keydown', listener);
  window.removeEventListener('keyup', listener);
}

/** For bindings that must not fire while the user types: text inputs, text areas, editables. */
export function isTypingTarget(event: Event): boolean {
  const target = event.target as HTMLElement | null;
  if (!target || typeof target.tagName !== 'string') return false;
  const tag = target.tagName.toLowerCase();
  return tag === 'input' || tag === 'textarea' || target.isContentEditable === true;
}

/** The window-wide shortcuts, bound once per page load: quit, history back and forward. */
export function bindAppShortcuts(): HotkeyListener[] {
  return [
    bindHotkey({
      bindKey: 'q',
      modifiers: [{ ctrlKey: true }, { metaKey: true }],
      type: 'keydown',
      handle: () => {
        // hide at once, then close without waiting: closing the only window ends the program
        void hideWindow().catch(() => {});
        void closeWindow().catch(() => {});
      }
    }),
    bindHotkey({ bindKey: 'ArrowLeft', modifiers: { altKey: true }, type: 'keydown', handle: () => history.back() }),
    bindHotkey({ bindKey: 'ArrowRight', modifiers: { altKey: true }, type: 'keydown', handle: () => history.forward() })
  ];
}
