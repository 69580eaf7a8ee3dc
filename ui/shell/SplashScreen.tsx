import { ArrowRight } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { useNavigate } from 'react-router';
import { Button, FadeIn, Logo, SlideUp } from '../widgets';

const SPLASH_MS = 3000;

export function SplashScreen() {
  const navigate = useNavigate();
  const left = useRef(false);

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

