import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '@/i18n';
import './styles/app.css';
import { App } from './app/App';
import { connectStores } from './app/storeBindings';

connectStores();

if (import.meta.env.VITE_QM_TEST === '1') {
  void import('./app/testHook').then((m) => m.installTestHook());
}

// Test builds only: the sketch drawing fixture instead of the application.
const sketchFixture = import.meta.env.VITE_QM_TEST === '1' && window.location.hash.startsWith('#sketch-fixture');
if (sketchFixture) {
  void import('./components/sketch/fixture/SketchFixturePage').then(({ SketchFixturePage }) =>
    createRoot(document.getElementById('root')!).render(<SketchFixturePage />),
  );
} else {
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
