import { describe, expect, it } from 'vitest';
import { checkFolder, checkHost, checkSmbForm, parsePort } from './validation';

describe('add-page checks', () => {
  it.each([
    ['192.168.1.20', null],
    ['nas.local', null],
    [' 10.0.0.5 ', null],
    ['', 'host_required'],
    ['   ', 'host_required'],
    ['http://10.0.0.5', 'host_invalid'],
    ['10.0.0.5/rootDesc.xml', 'host_invalid'],
    ['user@10.0.0.5', 'host_invalid'],
    ['10.0.0.5:8200', 'host_invalid'],
    ['evil.example#', 'host_invalid'],
    ['-nas', 'host_invalid'],
    ['nas..local', 'host_invalid']
  ])('host %j -> %s', (host, expected) => {
    expect(checkHost(host)).toBe(expected);
  });

  it('an optional host may stay empty but not be malformed', () => {
    expect(checkHost('', false)).toBeNull();
    expect(checkHost('a b', false)).toBe('host_invalid');
  });

  it.each([
    [null, 'folder_required'],
    ['', 'folder_required'],
    ['music', 'path_not_absolute'],
    ['/home/ann/Music', null]
  ])('folder %j -> %s', (path, expected) => {
    expect(checkFolder(path)).toBe(expected);
  });

  it.each([
    ['', { error: null }],
    ['445', { port: 445, error: null }],
    [' 0 ', { port: 0, error: null }],
    ['65535', { port: 65535, error: null }],
    ['65536', { error: 'port_invalid' }],
    ['-1', { error: 'port_invalid' }],
    ['44.5', { error: 'port_invalid' }],
    ['1e3', { error: 'port_invalid' }]
  ])('port %j -> %j', (port, expected) => {
    expect(parsePort(port)).toEqual(expected);
  });

  it.each([
    [{ host: 'nas', share: 'music', port: '' }, null],
    [{ host: '', share: 'music', port: '' }, 'host_required'],
    [{ host: 'nas', share: ' ', port: '' }, 'share_required'],
    [{ host: 'nas', share: 'music/rock', port: '' }, 'share_invalid'],
    [{ host: 'nas', share: 'music\\rock', port: '' }, 'share_invalid'],
    [{ host: 'nas', share: 'My Music', port: 'x' }, 'port_invalid']
  ])('SMB form %j -> %s', (form, expected) => {
    expect(checkSmbForm(form)).toBe(expected);
  });
});
