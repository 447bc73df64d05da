import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { endWindow, Profile, Session } from './harness';

let profile: Profile;
let s: Session;
let answers: string;
const outside = () => join(profile.home, 'elsewhere');

beforeAll(async () => {
  profile = new Profile();
  answers = join(profile.home, 'dialog-answers.json');
  mkdirSync(outside(), { recursive: true });
  writeFileSync(join(outside(), 'backup.json'), '{"kept":true}');
  writeFileSync(
    answers,
    JSON.stringify([[join(profile.home, 'music')], join(outside(), 'backup.json'), 'Yes', 'No', null])
  );
  s = await Session.start(profile, { env: { KORVEL_DIALOG_ANSWERS: answers } });
});
afterAll(async () => {
  await endWindow(s, profile);
});

describe('dialogs', () => {
  test('scripted answers reach the page in order, and a chosen file becomes readable', async () => {
    const file = join(outside(), 'backup.json');
    // Before the file is chosen, the file-system scope refuses it.
    expect((await s.invoke('plugin:fs|read_text_file', { path: file })).ok).toBe(false);
    expect(
      await s.invoke('plugin:dialog|open', {
        options: { directory: true, multiple: true, title: 'Select Music Folders' }
      })
    ).toEqual({
      ok: true,
      value: [join(profile.home, 'music')]
    });
    expect(
      await s.invoke('plugin:dialog|open', { options: { filters: [{ name: 'JSON Database', extensions: ['json'] }] } })
    ).toEqual({
      ok: true,
      value: file
    });
    expect(await s.invoke('plugin:fs|read_text_file', { path: file })).toEqual({ ok: true, value: '{"kept":true}' });
    for (const expected of [true, false])
      expect(
        await s.invoke('plugin:dialog|message', {
          message: 'Do you really want to remove offline data?',
          kind: 'warning',
          buttons: 'YesNo'
        })
      ).toEqual({ ok: true, value: expected });
    // A cancelled picker answers null.
    expect(await s.invoke('plugin:dialog|open', { options: { directory: true } })).toEqual({ ok: true, value: null });
  });
});
