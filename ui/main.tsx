// The page's style sheet is linked from its HTML, so the splash screen drawn there (index.html)
// is styled from its first paint. The rest of the page is a chunk of its own, fetched at once
// and run when it arrives: the first paint does not wait for it to be parsed and run.
import './shell/theme.css';

void import('./start');
