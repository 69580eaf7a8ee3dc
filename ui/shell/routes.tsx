import type { ReactNode } from 'react';
import { Navigate, Route, Routes } from 'react-router';
import { CompressingScreen } from '../screens/run/CompressingScreen';
import { ResultsScreen } from '../screens/run/ResultsScreen';
import { ScanningScreen } from '../screens/folders/ScanningScreen';
import { ScanResultsScreen } from '../screens/folders/ScanResultsScreen';
import { AppLayout } from './AppLayout';
import { DashboardScreen } from './DashboardScreen';
import { SplashScreen } from './SplashScreen';

export interface RouteEntry {
  path: string;
  element: ReactNode;
  /** Drawn without the layout. */
  public?: boolean;
}

/** The screen table: one screen per path. */
export const routes: RouteEntry[] = [
  { path: '/', element: <SplashScreen />, public: true },
  { path: '/dashboard', element: <DashboardScreen /> },
  { path: '/scanning', element: <ScanningScreen /> },
  { path: '/scan-results', element: <ScanResultsScreen /> },
  { path: '/compressing', element: <CompressingScreen /> },
  { path: '/results', element: <ResultsScreen /> },
];

export function AppRoutes() {
  return (
    <Routes>
      {routes
        .filter((r) => r.public)
        .map((r) => (
          <Route key={r.path} path={r.path} element={r.element} />
        ))}
      <Route element={<AppLayout />}>
        {routes
          .filter((r) => !r.public)
          .map((r) => (
            <Route key={r.path} path={r.path} element={r.element} />
          ))}
      </Route>
      {/* Any other path starts over, replacing the unknown entry. */}
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}
