import { describe, expect, it } from 'vitest';
import { installFakeBridge, removeBridge } from '../../bridge/fake';
import { defaultOutputFolder } from './defaultOutputFolder';

describe('defaultOutputFolder', () => {
  it('gives Downloads/Parvula and creates it with its parents when missing', async () => {
    const fake = installFakeBridge();
    fake.handlers['fs.exists'] = () => false;
    await expect(defaultOutputFolder()).resolves.toBe('/home/user/Downloads/Parvula');
    expect(fake.callsTo('path.join')[0].args).toEqual({ parts: ['/home/user/Downloads', 'Parvula'] });
    expect(fake.callsTo('fs.mkdir')).toEqual([
      { name: 'fs.mkdir', args: { path: '/home/user/Downloads/Parvula', recursive: true } },
    ]);
  });

  it('leaves an existing folder alone', async () => {
    const fake = installFakeBridge();
    await expect(defaultOutputFolder()).resolves.toBe('/home/user/Downloads/Parvula');
    expect(fake.callsTo('fs.mkdir')).toHaveLength(0);
  });

  it.each(['path.downloadDir', 'path.join', 'fs.exists', 'fs.mkdir'])('gives nothing when %s fails', async (name) => {
    const fake = installFakeBridge();
    fake.handlers['fs.exists'] = () => false;
    fake.handlers[name] = () => {
      throw 'not allowed: ' + name;
    };
    await expect(defaultOutputFolder()).resolves.toBeNull();
  });

  it('gives nothing without a bridge', async () => {
    removeBridge();
    await expect(defaultOutputFolder()).resolves.toBeNull();
  });
});
