// The script the shell injects: it puts this window's key in place of the placeholder.
import { installBridge, type BridgeWindow } from './bridge';

installBridge(window as unknown as BridgeWindow, '@KEY@');
