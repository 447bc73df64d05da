import { describe, expect, test } from 'vitest';
import { styleSheetsFirst } from './pageHead';

const preload = (name: string) => `<link href="/_app/${name}.js" rel="modulepreload">`;
const sheet = (name: string) => `<link href="/_app/${name}.css" rel="stylesheet">`;
const page = (head: string[], body = '<script>start()</script>') =>
  `<!doctype html><html><head><title>K</title><script>theme()</script>${head.join('\n\t\t')}</head><body>${body}</body></html>`;
/** The head's links in order, by name. */
const links = (html: string) =>
  [...html.slice(0, html.indexOf('</head>')).matchAll(/<link href="\/_app\/([^"]+)"/g)].map((m) => m[1]);

describe('styleSheetsFirst', () => {
  test.each([
    {
      what: 'the sheet after the preloads goes before them',
      head: [preload('start'), preload('app'), sheet('0')],
      order: ['0.css', 'start.js', 'app.js']
    },
    {
      what: 'several sheets keep their order',
      head: [preload('start'), sheet('0'), preload('app'), sheet('1')],
      order: ['0.css', '1.css', 'start.js', 'app.js']
    },
    {
      what: 'a sheet already first stays first',
      head: [sheet('0'), preload('start')],
      order: ['0.css', 'start.js']
    },
    { what: 'no sheet: unchanged', head: [preload('start'), preload('app')], order: ['start.js', 'app.js'] },
    { what: 'no preload: unchanged', head: [sheet('0')], order: ['0.css'] }
  ])('$what', ({ head, order }) => {
    const html = page(head);
    const out = styleSheetsFirst(html);
    expect(links(out)).toEqual(order);
    // nothing else of the page moves: the theme script still comes before every link, the body stays
    expect(out.indexOf('<script>theme()</script>')).toBeLessThan(out.indexOf('<link'));
    expect(out.slice(out.indexOf('</head>'))).toBe(html.slice(html.indexOf('</head>')));
    expect(out.replace(/\s+/g, '').length).toBe(html.replace(/\s+/g, '').length);
  });

  test('links of the body are not moved', () => {
    const html = page([preload('start')], sheet('late'));
    expect(styleSheetsFirst(html)).toBe(html);
  });
});
