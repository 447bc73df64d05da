// @vitest-environment happy-dom
// The round icon button carries what the pages and the window tests find it by: its label, and
// every attribute a page gives it (test id, title, pressed state, tooltip, disabled), on a plain
// button that submits nothing; its icon by name, or the content a page gives it.
import { describe, expect, test, vi } from 'vitest';
import { createRawSnippet } from 'svelte';

vi.mock('svelte', () => import('$testing/svelteClient'));
vi.mock('svelte/internal/init-operations', () => import('$testing/svelteInitOperations'));

import { mountBox } from '$testing/mountBox';
import RoundIconButton from './RoundIconButton.svelte';

describe('RoundIconButton', () => {
  const box = mountBox();

  test('passes its label and attributes to the button and draws the named icon', () => {
    const onclick = vi.fn();
    box.show(RoundIconButton, {
      label: 'Toggle Lyrics',
      icon: 'align-left',
      iconClass: 'animate-pulse',
      small: true,
      class: 'tooltip text-primary',
      title: 'Lyrics',
      'aria-pressed': true,
      'data-tip': 'Kitchen',
      'data-testid': 'lyrics-toggle',
      onclick
    });
    const button = box.target.querySelector('button')!;
    expect(button.getAttribute('type')).toBe('button');
    expect(button.getAttribute('aria-label')).toBe('Toggle Lyrics');
    expect(button.className.split(/\s+/).filter(Boolean).sort()).toEqual(
      ['btn', 'btn-circle', 'btn-ghost', 'btn-sm', 'text-primary', 'tooltip'].sort()
    );
    expect([button.title, button.getAttribute('aria-pressed'), button.dataset.tip, button.dataset.testid]).toEqual([
      'Lyrics',
      'true',
      'Kitchen',
      'lyrics-toggle'
    ]);
    expect([...button.querySelector('i')!.classList]).toEqual(
      expect.arrayContaining(['fa-solid', 'fa-align-left', 'animate-pulse'])
    );
    button.click();
    expect(onclick).toHaveBeenCalledOnce();
  });

  test('shows the content it is given in place of an icon, and a disabled button stays disabled', () => {
    const children = createRawSnippet(() => ({ render: () => '<svg data-testid="speaker"></svg>' }));
    box.show(RoundIconButton, { label: 'Back', disabled: true, children });
    const button = box.target.querySelector('button')!;
    expect(button.disabled).toBe(true);
    expect(button.className).not.toContain('btn-sm');
    expect(button.querySelector('[data-testid=speaker]')).not.toBeNull();
    expect(button.querySelector('i')).toBeNull();
  });
});
