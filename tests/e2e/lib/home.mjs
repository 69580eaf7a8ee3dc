// A private home for one test file's application: its Downloads (where the stand-in dialogs'
// files may be read and the default output folder lies), its own configuration, data (Trash)
// and cache, and no session bus. Removed when the file's tests are over.
//
//   const { root, home, downloads, env } = privateHome('flows', after);
//   const app = useApp({ before, after }, { env });
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export function privateHome(name, after) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), `parvula-${name}-`));
  after(() => fs.rmSync(root, { recursive: true, force: true }));
  const home = path.join(root, 'home');
  const downloads = path.join(home, 'Downloads');
  fs.mkdirSync(path.join(home, '.config'), { recursive: true });
  fs.mkdirSync(path.join(home, '.local', 'share'), { recursive: true });
  fs.mkdirSync(downloads);
  fs.writeFileSync(path.join(home, '.config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  const env = {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    DBUS_SESSION_BUS_ADDRESS: 'disabled:', // no file manager to ask: revealing opens the folder
  };
  return { root, home, downloads, env };
}
