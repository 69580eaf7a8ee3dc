import { describe, expect, it } from 'vitest';
import { installFakeBridge, removeBridge } from '../../bridge/fake';
import { defaultOutputFolder } from './defaultOutputFolder';

describe('defaultOutputFolder', () => {
  it('gives Downloads/Parvula from one call, which makes it when missing', async () => {
    const fake = installFakeBridge();
    await expect(defaultOutputFolder()).resolves.toBe('/home/user/Downloads/Parvula');
    expect(fake.calls).toEqual([{ name: 'path.defaultOutputFolder', args: {} }]);
  });

  it('gives nothing when the folder cannot be had', async () => {
    const fake = installFakeBridge();
    fake.handlers['path.defaultOutputFolder'] = () => {
      throw 'not allowed: fs.mkdir /home/user/Downloads/Parvula';
    };
    await expect(defaultOutputFolder()).resolves.toBeNull();
  });

  it('gives nothing without a bridge', async () => {
    removeBridge();
    await expect(defaultOutputFolder()).resolves.toBeNull();
  });
});
