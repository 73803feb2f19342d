import { describe, expect, it } from 'vitest';
import { folderOf, inFolder } from './paths';

describe('dialog paths', () => {
  it.each([
    ['/home/u/docs/a.pdf', '/home/u/docs'],
    ['/home/u/docs/', '/home/u'],
    ['/home/u/docs//', '/home/u'],
    ['/a.pdf', '/'],
    ['/', null],
    ['a.pdf', null],
    ['', null],
    ['/home/u/\\xff dir/a.pdf', '/home/u/\\xff dir'],
  ])('the folder of %j is %j', (path, folder) => {
    expect(folderOf(path)).toBe(folder);
  });

  it.each([
    ['/home/u', 'x.pdf', '/home/u/x.pdf'],
    ['/', 'x.pdf', '/x.pdf'],
    ['/home/u/', 'x.pdf', '/home/u/x.pdf'],
    [null, 'x.pdf', 'x.pdf'],
    ['', 'x.pdf', 'x.pdf'],
  ])('%j and %j make %j', (folder, name, path) => {
    expect(inFolder(folder, name)).toBe(path);
  });
});
