// @vitest-environment happy-dom
// Icon draws a font glyph by name, and each of its line drawings as a figure of its own.
import { describe, expect, test, vi } from 'vitest';

vi.mock('svelte', () => import('$testing/svelteClient'));
vi.mock('svelte/internal/init-operations', () => import('$testing/svelteInitOperations'));

import { mountBox } from '$testing/mountBox';
import { DRAWINGS } from './drawings';
import Icon from './Icon.svelte';

describe('Icon', () => {
  const box = mountBox();

  test('a glyph is the font class of its name', () => {
    box.show(Icon, { name: 'play', class: 'size-6' });
    const glyph = box.target.querySelector('i')!;
    for (const name of ['fa-solid', 'fa-play', 'size-6']) expect(glyph.classList).toContain(name);
  });

  test.each(DRAWINGS)('the %s drawing is drawn, sized by the classes given', (drawing) => {
    box.show(Icon, { drawing, class: 'size-5' });
    const svg = box.target.querySelector('svg')!;
    expect(svg.classList).toContain('size-5');
    expect(svg.querySelector('path, circle, rect')).not.toBeNull();
    expect(box.target.querySelector('i')).toBeNull();
  });
});
