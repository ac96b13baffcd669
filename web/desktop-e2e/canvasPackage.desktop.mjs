// Canvas packages between two projects in the real window, dialog answers
// queued: the toolbar's "Export canvas" offers <flow name>.qmcanvas.json in the
// save dialog and writes the package (keys in their order, two-space indent,
// no final line feed, the flow without its parent, the variable a card tests);
// in a second project "Import canvas" reads that file through the open dialog,
// shows the "Imported …" notice and puts one flow card on the canvas whose
// inner flow holds the cards under new ids. A file that is not a package ends
// in "Canvas import failed: …" with the project unchanged.
//
// Edits go through the test hook: the test binary (QUILLMARK_FRAME_TEST_BIN,
// else build/src/shell/quillmark-test).
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { readRecord, screenshot, waitFor, withTestApp, createProjectIn } from './harness.mjs';

const state = (driver, body, ...args) => driver.executeScript(`const s = window.__qmTest.projectStore.getState(); ${body}`, ...args);

async function openProject(driver, folder, name) {
  await createProjectIn(driver, folder, name);
  await waitFor(() => driver.executeScript('return !!document.querySelector("[data-testid=flow-canvas] .react-flow__pane")'), 15000, 'the canvas');
}

const notice = (driver) => driver.executeScript('return document.querySelector("[data-testid=canvas-notice]")?.textContent ?? null');

async function press(driver, testId) {
  await waitFor(() => driver.executeScript(`return !!document.querySelector('[data-testid="${testId}"]')`), 15000, testId);
  await driver.executeScript(`document.querySelector('[data-testid="${testId}"]').click()`);
}

export const tests = {
  async 'Export canvas writes the package; Import canvas in a second project adds the flow card with its notice'() {
    const projects = await mkdtemp(path.join(os.tmpdir(), 'qm-canvas-package-'));
    const out = await mkdtemp(path.join(os.tmpdir(), 'qm-canvas-package-out-'));
    const file = path.join(out, 'harbour.qmcanvas.json');
    const broken = path.join(out, 'broken.qmcanvas.json');
    await writeFile(broken, JSON.stringify({ format: 'quillmark.canvas', version: 2, flow: { nodes: [], edges: [] } }));
    try {
      await withTestApp(
        async (app) => {
          const { driver } = app;
          await openProject(driver, path.join(projects, 'Harbour Tales'), 'Harbour Tales');
          const setup = await state(
            driver,
            `const gold = s.createVariable('Gold', 'integer');
             s.addFlowNode({ id: 'node_test', kind: 'condition', position: { x: 80, y: 80 }, data: { label: 'Rich?', content: '', condition: { variableId: gold, operator: '>=', value: 10 } } });
             s.addFlowNode({ id: 'node_hub', kind: 'hub', position: { x: 480, y: 80 }, data: { label: 'Docks', content: '' } });
             s.connectFlowEdge({ id: 'edge_1', source: 'node_test', target: 'node_hub', sourceHandle: 'true' });
             const now = window.__qmTest.projectStore.getState();
             const flow = now.currentProject.data.flows[now.currentFlowId];
             return { gold, flowName: flow.name, edges: flow.edges.length };`,
          );

          assert.equal(setup.edges, 1, 'the connection is stored');
          await press(driver, 'export-canvas-package');
          await waitFor(() => existsSync(file), 20000, 'the package file');
          // Automation mode records the name the save dialog would have offered.
          const stem = setup.flowName.replace(/[^A-Za-z0-9_-]+/g, '_') || 'canvas';
          assert.deepEqual(
            (await readRecord(app)).filter((line) => line.startsWith('save_dialog\t')),
            [`save_dialog\t${stem}.qmcanvas.json`],
            'offers <name>.qmcanvas.json',
          );

          const text = await readFile(file, 'utf8');
          const pkg = JSON.parse(text);
          assert.deepEqual(Object.keys(pkg), ['format', 'version', 'name', 'flow', 'nestedFlows', 'variableSets', 'variables', 'entityTemplates', 'entities']);
          assert.equal(text, JSON.stringify(pkg, null, 2), 'two-space indent, keys as built');
          assert.ok(!text.endsWith('\n'), 'no final line feed');
          assert.equal(pkg.format, 'quillmark.canvas');
          assert.equal(pkg.version, 1);
          assert.equal(pkg.name, setup.flowName.trim() || 'Canvas');
          assert.ok(!('parentFlowId' in pkg.flow), 'the flow travels without its parent');
          assert.deepEqual(pkg.flow.nodes.map((n) => n.id).sort(), ['node_hub', 'node_test']);
          assert.equal(pkg.flow.edges.length, setup.edges);
          assert.deepEqual(pkg.variables.map((v) => [v.id, v.name, v.type]), [[setup.gold, 'Gold', 'integer']]);
          assert.equal(pkg.variableSets.length, 1, 'the set of the tested variable');

          // The second project: the import reads the file through the open dialog.
          await openProject(driver, path.join(projects, 'Second Port'), 'Second Port');
          const before = await state(driver, 'const f = s.currentProject.data.flows[s.currentFlowId]; return { cards: f.nodes.length, flows: Object.keys(s.currentProject.data.flows).length, variables: s.currentProject.data.variables.length };');
          await press(driver, 'import-canvas-package');
          await waitFor(async () => ((await notice(driver)) ?? '').startsWith('Imported'), 20000, 'the import notice');
          assert.equal(await notice(driver), 'Imported 2 cards, 1 canvas, 1 variable, 0 entities.');
          const after = await state(
            driver,
            `const d = s.currentProject.data; const f = d.flows[s.currentFlowId];
             const card = f.nodes.find((n) => n.kind === 'flow' && n.data.label === ${JSON.stringify(pkg.name)});
             const inner = card && d.flows[card.data.childFlowId];
             return { cards: f.nodes.length, flows: Object.keys(d.flows).length, card: card ? { id: card.id, child: card.data.childFlowId } : null,
               inner: inner ? { parent: inner.parentFlowId, ids: inner.nodes.map((n) => n.id), labels: inner.nodes.map((n) => n.data.label).sort(), edges: inner.edges.length,
                 tested: inner.nodes.find((n) => n.kind === 'condition')?.data.condition.variableId } : null,
               variables: d.variables.map((v) => [v.id, v.name]), selected: s.selectedNodeIds ?? null, currentFlowId: s.currentFlowId };`,
          );
          assert.equal(after.cards, before.cards + 1, 'one flow card on the canvas');
          assert.equal(after.flows, before.flows + 1, 'with its inner flow');
          assert.ok(after.card && after.inner, JSON.stringify(after));
          assert.equal(after.inner.parent, after.currentFlowId, 'the inner flow hangs under the open flow');
          assert.deepEqual(after.inner.labels, ['Docks', 'Rich?']);
          assert.ok(after.inner.ids.every((id) => id !== 'node_test' && id !== 'node_hub'), 'the cards come in under new ids');
          assert.equal(after.inner.edges, setup.edges);
          const gold = after.variables.find(([, name]) => name === 'Gold');
          assert.ok(gold, 'the variable is created');
          assert.equal(after.inner.tested, gold[0], 'the card tests the created variable');
          await waitFor(
            () => driver.executeScript(`return !!document.querySelector('[data-testid="flow-canvas"] .react-flow__node[data-id="${after.card.id}"]')`),
            10000,
            'the flow card shown',
          );
          await screenshot(driver, 'canvas-package-imported');

          // Not a package: the reason, and nothing changes.
          const unchanged = await state(driver, 'return JSON.stringify(s.currentProject.data);');
          await press(driver, 'import-canvas-package');
          await waitFor(async () => ((await notice(driver)) ?? '').startsWith('Canvas import failed'), 20000, 'the failure notice');
          assert.equal(await notice(driver), 'Canvas import failed: Invalid Quillmark canvas package.');
          assert.equal(await state(driver, 'return JSON.stringify(s.currentProject.data);'), unchanged, 'the project is unchanged');
        },
        { dialogs: [file, file, broken] },
      );
    } finally {
      await rm(projects, { recursive: true, force: true });
      await rm(out, { recursive: true, force: true });
    }
  },
};
