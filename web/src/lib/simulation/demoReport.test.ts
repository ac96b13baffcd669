import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { formatSimulationReport, simulateFlow } from '@/lib/simulation';
import { demoProject, DEMO_MAIN_FLOW_ID, DEMO_TRUST_ID } from './__fixtures__/demoProject';

// Golden texts of the demo's Main flow. To accept a deliberate change, run
// with QM_UPDATE_GOLDEN=1 and read the diff before committing.
const golden = (name: string, actual: string) => {
  const file = path.join(__dirname, '__fixtures__', name);
  if (process.env.QM_UPDATE_GOLDEN === '1') writeFileSync(file, `${actual}\n`);
  expect(actual).toBe(readFileSync(file, 'utf8').replace(/\n$/, ''));
};

describe('the demo project’s Main flow', () => {
  const project = demoProject();
  const main = project.data.flows[DEMO_MAIN_FLOW_ID];

  it('report without a seed', () => {
    golden('demoMain.report.txt', formatSimulationReport(project, main, simulateFlow(project, main)));
  });

  it('report with trust = 2', () => {
    golden('demoMain.trust2.report.txt', formatSimulationReport(project, main, simulateFlow(project, main, { variableValues: { [DEMO_TRUST_ID]: 2 } })));
  });
});
