/** Replaces the whole window when rendering fails below it; "Reload app" saves first. */
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { i18n } from '@/i18n';
import { useProjectStore } from '@/stores/projectStore';

interface State {
  error: Error | null;
}

function text(key: string, fallback: string): string {
  try {
    return i18n.t(key, { defaultValue: fallback });
  } catch {
    return fallback;
  }
}

export class ErrorBoundary extends Component<{ children?: ReactNode }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('Quillmark render error:', error, info.componentStack);
  }

  private reload = async () => {
    try {
      await useProjectStore.getState().flushPendingSave();
    } catch {
      // reload whether or not the save succeeded
    }
    this.setState({ error: null });
    window.location.reload();
  };

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div className="qm-error-screen" role="alert">
        <h1>{text('app.errorBoundary.title', 'Something went wrong')}</h1>
        <p className="qm-error-message">{error.message}</p>
        <button type="button" className="qm-button qm-button-primary" onClick={() => void this.reload()}>
          {text('app.errorBoundary.reload', 'Reload app')}
        </button>
      </div>
    );
  }
}
