import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './shell/theme.css';

function App() {
  return <h1 className="text-2xl font-bold text-primary">Parvula</h1>;
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
