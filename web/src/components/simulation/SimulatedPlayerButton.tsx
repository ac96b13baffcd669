/** The canvas toolbar's first button: opens the simulated player. */
import { useTranslation } from 'react-i18next';
import { Gamepad2 } from 'lucide-react';
import { useUiStore } from '@/stores/uiStore';
import './simulation.css';

export function SimulatedPlayerButton() {
  const { t } = useTranslation();
  const label = t('ai.simulatedPlayer.toolbar');
  return (
    <button
      type="button"
      className="qm-sim-toolbar-button"
      title={label}
      aria-label={label}
      data-testid="open-simulated-player"
      onClick={() => useUiStore.getState().openSimulatedPlayerModal()}
    >
      <Gamepad2 size={14} />
      <span className="qm-sim-toolbar-text">{label}</span>
    </button>
  );
}
