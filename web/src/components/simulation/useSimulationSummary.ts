/**
 * The simulated player's AI summary: one request at a time for the flow the
 * window shows. The window body lives for one opening and one flow (it is
 * keyed by the flow id), so an answer that arrives after the window closed or
 * moved to another flow finds this hook gone and is dropped; the request
 * number drops an answer overtaken by a newer request of the same body.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { FlowGraph, Project } from '@/lib/model/types';
import type { FlowSimulation } from '@/lib/simulation';
import { useFeatureAiConfig } from '@/components/ai/useModels';
import { aiErrorText, requestSimulationAnalysis } from '@/lib/ai/simulationAnalysis';

export interface SimulationSummary {
  configured: boolean;
  report: string | null;
  busy: boolean;
  error: string | null;
  request(): void;
}

export function useSimulationSummary(project: Project, flow: FlowGraph, simulation: FlowSimulation): SimulationSummary {
  const { t, i18n } = useTranslation();
  const config = useFeatureAiConfig('chat');
  const [report, setReport] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);
  const requestNo = useRef(0);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const request = useCallback(() => {
    if (!config) return;
    const no = ++requestNo.current;
    const current = () => live.current && requestNo.current === no;
    setBusy(true);
    setError(null);
    requestSimulationAnalysis(config, project, flow, simulation).then(
      (text) => {
        if (!current()) return;
        setReport(text);
        setBusy(false);
      },
      (err: unknown) => {
        if (!current()) return;
        setError(aiErrorText((key) => (i18n.exists(key) ? t(key) : null), 'ai.simulatedPlayer.errors.', err));
        setBusy(false);
      },
    );
  }, [config, project, flow, simulation, t, i18n]);

  return { configured: config !== null, report, busy, error, request };
}
