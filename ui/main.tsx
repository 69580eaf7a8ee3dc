// The splash screen is drawn by the page's HTML (index.html). The rest of the page is loaded
// and run once it is on screen, so that the first paint does not wait for the script.
requestAnimationFrame(() => setTimeout(() => void import('./start')));
