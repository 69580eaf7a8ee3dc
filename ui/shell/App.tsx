import { domAnimation, LazyMotion, MotionConfig } from 'motion/react';
import { useEffect } from 'react';
import { BrowserRouter } from 'react-router';
import { AnalyticsProvider } from '../analytics';
import { AnnouncerProvider, PopupProvider } from '../widgets';
import { AppRoutes, screenNames } from './routes';
import { ScreenFocus } from './ScreenFocus';
import { StaticSplashRelease } from './SplashScreen';
import { WindowFrame } from './WindowFrame';

/** Everything inside path navigation: the window frame, the popup service and the screens. */
export function Page() {
  return (
    <LazyMotion features={domAnimation} strict>
      <MotionConfig reducedMotion="user">
        <WindowFrame>
          <AnnouncerProvider>
            <PopupProvider>
              <StaticSplashRelease />
              <AppRoutes />
              <ScreenFocus names={screenNames} />
            </PopupProvider>
          </AnnouncerProvider>
        </WindowFrame>
      </MotionConfig>
    </LazyMotion>
  );
}

/** Marks when the page first works, for the start-up benchmark (bench/startup.mjs). */
function ReadyMark() {
  useEffect(() => {
    performance.mark('page-ready');
  }, []);
  return null;
}

export function App() {
  return (
    <AnalyticsProvider>
      <BrowserRouter>
        <Page />
        <ReadyMark />
      </BrowserRouter>
    </AnalyticsProvider>
  );
}
