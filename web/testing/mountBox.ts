// A box in the document for each test of a component: made before the test, and after it the
// component shown there is unmounted and the box removed.
import { afterEach, beforeEach } from 'vitest';
import { flushSync, mount, unmount, type Component } from 'svelte';

export interface MountBox {
  readonly target: HTMLElement;
  /** Mounts the component in the box and lets its first effects run. */
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  show<P extends Record<string, any>>(component: Component<P>, props?: P): void;
}

export function mountBox(): MountBox {
  let target: HTMLElement | undefined;
  let view: ReturnType<typeof mount> | undefined;
  beforeEach(() => {
    target = document.createElement('div');
    document.body.appendChild(target);
  });
  afterEach(() => {
    if (view) unmount(view);
    view = undefined;
    target?.remove();
  });
  const box = (): HTMLElement => {
    if (!target) throw new Error('the box exists only during a test');
    return target;
  };
  return {
    get target() {
      return box();
    },
    // a plain function: callers may take it off the object
    show: (component, props = {} as never) => {
      view = mount(component, { target: box(), props });
      flushSync();
    }
  };
}
