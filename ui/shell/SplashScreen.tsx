import { ArrowRight } from 'lucide-react';
import { useEffect, useEffectEvent, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { Button, FadeIn, Logo, SlideUp } from '../widgets';

const SPLASH_MS = 3000;

/** The splash screen the page's HTML draws before the script runs (index.html), while it is there. */
const staticSplash = () => document.getElementById('static-splash');

/**
 * Removes the splash screen of the page's HTML once the page has left "/": it stays on show,
 * moving as it began, for as long as the splash screen lasts, so taking over draws nothing anew.
 */
export function StaticSplashRelease() {
  const { pathname } = useLocation();
  useEffect(() => {
    if (pathname !== '/') staticSplash()?.remove();
  }, [pathname]);
  return null;
}

export function SplashScreen() {
  const navigate = useNavigate();
  const left = useRef(false);
  // Drawn already by the page's HTML: this screen only works its button and timer.
  const [adopted] = useState(() => staticSplash() !== null);

  useEffect(() => {
    left.current = false;
    const timer = setTimeout(() => {
      left.current = true;
      navigate('/dashboard');
    }, SPLASH_MS);
    return () => clearTimeout(timer);
  }, [navigate]);

  const getStarted = () => {
    if (left.current) return;
    left.current = true;
    navigate('/dashboard');
  };

  const pressed = useEffectEvent(getStarted);
  useEffect(() => {
    const button = adopted ? staticSplash()?.querySelector('button') : null;
    if (!button) return;
    const press = () => pressed();
    button.addEventListener('click', press);
    return () => button.removeEventListener('click', press);
  }, [adopted]);

  if (adopted) return null;

  return (
    <div data-screen className="flex h-full min-h-[80vh] flex-col items-center justify-center text-center">
      <Logo grow />
      <SlideUp delay={0.3} duration={0.5}>
        <h1 data-screen-heading tabIndex={-1} className="mb-4 text-xl font-bold text-primary focus:outline-none">
          Parvula
        </h1>
      </SlideUp>
      <SlideUp delay={0.5}>
        <p className="mb-8 max-w-md text-lg text-gray-600">Compress images and videos with ease</p>
      </SlideUp>
      <FadeIn delay={1}>
        <Button size="lg" icon={<ArrowRight className="h-5 w-5" />} iconPosition="right" onClick={getStarted}>
          Get Started
        </Button>
      </FadeIn>
    </div>
  );
}
