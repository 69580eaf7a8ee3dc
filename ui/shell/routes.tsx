import type { ReactNode } from 'react';
import { Navigate, Route, Routes } from 'react-router';
import { CompressingScreen } from '../screens/run/CompressingScreen';
import { ResultsScreen } from '../screens/run/ResultsScreen';
import { ScanningScreen } from '../screens/folders/ScanningScreen';
import { ScanResultsScreen } from '../screens/folders/ScanResultsScreen';
import { AppLayout } from './AppLayout';
import { DASHBOARD_NAME, DashboardScreen } from './DashboardScreen';
import { SplashScreen } from './SplashScreen';

export interface RouteEntry {
  path: string;
  element: ReactNode;
  /** Drawn without the layout. */
  public?: boolean;
  /** Said when the screen comes on show; null: the screen says its own words. */
  name: string | null;
}

/** The screen table: one screen per path. */
export const routes: RouteEntry[] = [
  { path: '/', element: <SplashScreen />, public: true, name: 'Parvula' },
  { path: '/dashboard', element: <DashboardScreen />, name: DASHBOARD_NAME },
  { path: '/scanning', element: <ScanningScreen />, name: 'Scanning folder' },
  { path: '/scan-results', element: <ScanResultsScreen />, name: 'Scan Results' },
  { path: '/compressing', element: <CompressingScreen />, name: 'Compressing' },
  // Its announcement opens with its title.
  { path: '/results', element: <ResultsScreen />, name: null },
];

export const screenNames: Record<string, string | null> = Object.fromEntries(routes.map((r) => [r.path, r.name]));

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
