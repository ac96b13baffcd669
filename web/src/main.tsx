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

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
