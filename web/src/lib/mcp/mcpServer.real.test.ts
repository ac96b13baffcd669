/**
 * The program's own MCP server (mcp-server/index.js) started the way an
 * editor starts it, through our MCP client's real commands, on a copy of the
 * demo project; what it writes must load back through the page's loader.
 */
import { cpSync, mkdirSync, readFileSync, readdirSync, renameSync, statSync, symlinkSync } from 'node:fs';
import path from 'node:path';
import { expect, it } from 'vitest';
import help from '@/i18n/locales/en/help.json';
import { loadProjectFolder } from '@/lib/persistence/readProjectFolder';
import { validateProjectReferences } from '@/lib/model/references';
import { stableJson } from '@/lib/persistence/stableJson';
import { invoke } from '@/platform';
import { describeWithQmCmd } from '@/platform/testing/withQmCmd';
import { repositoryRoot } from '@/platform/testing/qmCmdBackend';

const SCRIPT = path.join(repositoryRoot(), 'mcp-server/index.js');
const DEMO = path.join(repositoryRoot(), 'demo-projects/QuillmarkDemo');
const ROOT_FLOW = 'flow_2007b0b8-2062-44a0-aba0-602805dc4e14';

/** Every file below a folder with its bytes, to show a refused call changed nothing. */
function snapshot(root: string, dir = ''): Record<string, string> {
  const out: Record<string, string> = {};
  for (const name of readdirSync(path.join(root, dir)).sort()) {
    const rel = dir ? `${dir}/${name}` : name;
    if (statSync(path.join(root, rel)).isDirectory()) Object.assign(out, snapshot(root, rel));
    else out[rel] = readFileSync(path.join(root, rel), 'utf8');
  }
  return out;
}

/** The guide's tool names: "list_flows / get_flow" stands for two. */
function guideToolNames(): string[] {
  return help.mcpGuide.tools.flatMap((tool) => tool.name.split('/').map((name) => name.trim()));
}

describeWithQmCmd('our MCP server', (ctx) => {
  let serial = 0;
  const start = (write = true) => {
    const folder = path.join(ctx.tempDir, `project-${(serial += 1)}`);
    cpSync(DEMO, folder, { recursive: true });
    const config = {
      serverId: `quillmark-${serial}`,
      transport: 'stdio',
      command: 'node',
      args: [SCRIPT],
      env: { QUILLMARK_PROJECT_PATH: folder, ...(write ? {} : { QUILLMARK_MCP_WRITE: '0' }) },
      url: '',
      bearerToken: '',
    };
    const call = async (toolName: string, args: Record<string, unknown> = {}) => {
      const reply = (await invoke('mcp_call_tool', { config, toolName, arguments: args })) as { content: string; isError?: boolean };
      return { error: reply.isError === true, text: reply.content, value: reply.isError ? null : JSON.parse(reply.content) };
    };
    return { folder, config, call };
  };

  it('lists every tool the help page names, and reads the demo', async () => {
    const { config, call } = start();
    const tools = (await invoke('mcp_list_tools', { config })) as { name: string; description?: string }[];
    const names = tools.map((tool) => tool.name);
    for (const name of guideToolNames()) expect(names).toContain(name);
    for (const kind of ['dialogue', 'task', 'clue', 'puzzle', 'condition', 'instruction', 'hub', 'trigger', 'inventory', 'timer', 'audio']) {
      expect(names).toContain(`add_${kind}_node`);
    }
    expect(tools.every((tool) => typeof tool.description === 'string' && tool.description !== '')).toBe(true);

    const flows = (await call('list_flows')).value as { id: string; name: string }[];
    const onDisk = readdirSync(path.join(DEMO, 'flows')).map((name) =>
      JSON.parse(readFileSync(path.join(DEMO, 'flows', name), 'utf8')).name as string,
    );
    expect(flows.map((flow) => flow.name).sort()).toEqual(onDisk.sort());
    const summary = (await call('get_project_summary')).value;
    expect(summary.name).toBe('Quillmark Demo');
    expect(summary.rootFlowId).toBe(ROOT_FLOW);
  });

  it('adds cards, a connection and variables that the page loads back', async () => {
    const { folder, call } = start();
    const stamp = () => JSON.parse(readFileSync(path.join(folder, 'project.json'), 'utf8')).meta.updatedAt as string;
    const stampBefore = stamp();
    const dialogue = (await call('add_dialogue_node', { flowId: ROOT_FLOW, label: 'A knock at the door', content: 'Who is there?' })).value;
    expect(dialogue.id).toMatch(/^node_[0-9a-f-]{36}$/);
    const condition = (await call('add_condition_node', { flowId: ROOT_FLOW, label: 'Lamp lit?' })).value;
    const edge = (await call('connect_nodes', { flowId: ROOT_FLOW, sourceId: condition.id, targetId: dialogue.id })).value;
    expect(edge).toMatchObject({ source: condition.id, target: dialogue.id, sourceHandle: 'true', targetHandle: 'left' });
    const task = (await call('add_task_node', { flowId: ROOT_FLOW, label: 'Mend the lamp' })).value;
    const sets = (await call('get_variables')).value as { id: string; name: string }[];
    const gameplay = sets.find((set) => set.name === 'Gameplay')!;
    const variable = (await call('add_variable', { setId: gameplay.id, name: 'storm_level', type: 'integer', defaultValue: 3 })).value;
    const newSet = (await call('add_variable_set', { name: 'Weather', description: 'The sky.' })).value;
    const template = (await call('add_entity_template', { name: 'Ship', fields: [{ key: 'name', label: 'Name', type: 'string' }, { key: 'crew', type: 'integer' }] })).value;
    const entity = (await call('add_entity', { templateId: template.id, data: { name: 'Gull' } })).value;
    const container = (await call('add_flow_container', { flowId: ROOT_FLOW, label: 'Below deck' })).value;
    const pin = (await call('add_output_pin_node', { flowId: container.flow.id, label: 'Back up' })).value;
    const fromContainer = (await call('connect_nodes', { flowId: ROOT_FLOW, sourceId: container.node.id, targetId: dialogue.id })).value;
    expect(fromContainer.sourceHandle).toBe(`container-out:${pin.id}`);

    // No two new cards share a place.
    const root = (await call('get_flow', { flowId: ROOT_FLOW })).value as { nodes: { id: string; position: { x: number; y: number } }[] };
    const places = root.nodes.map((node) => `${node.position.x},${node.position.y}`);
    expect(new Set(places).size).toBe(places.length);

    // Files are in the project's one text form.
    const flowText = readFileSync(path.join(folder, 'flows', `${ROOT_FLOW}.json`), 'utf8');
    expect(flowText).toBe(stableJson(JSON.parse(flowText)));

    // The open editor notices the writes through the manifest's stamp.
    expect(stamp() > stampBefore).toBe(true);

    const project = await loadProjectFolder(folder);
    expect(validateProjectReferences(project)).toEqual([]);
    const loadedRoot = project.data.flows[ROOT_FLOW]!;
    expect(loadedRoot.nodes.find((node) => node.id === dialogue.id)).toMatchObject({
      kind: 'dialogue',
      data: { label: 'A knock at the door', content: 'Who is there?' },
    });
    expect(loadedRoot.edges.find((e) => e.id === edge.id)).toBeTruthy();
    expect(project.data.variables.find((v) => v.id === variable.id)).toMatchObject({ name: 'storm_level', type: 'integer', defaultValue: 3, setId: gameplay.id });
    expect(project.data.variableSets.some((set) => set.id === newSet.id)).toBe(true);
    // The task card's derived variable is the one the loader would have made.
    const derived = project.data.variables.filter((v) => v.source?.kind === 'task_link' && v.source.nodeId === task.id);
    expect(derived).toHaveLength(1);
    expect(derived[0]).toMatchObject({ name: 'Mend_the_lamp', type: 'string', defaultValue: 'notStarted' });
    expect(project.data.entities.find((e) => e.id === entity.id)).toMatchObject({ templateId: template.id, data: { name: 'Gull', crew: 0 } });
    expect(project.data.flows[container.flow.id]).toMatchObject({ parentFlowId: ROOT_FLOW });
  });

  it('refuses bad input with a tool error and changes nothing', async () => {
    const { folder, call } = start();
    const before = snapshot(folder);
    const flow = (await call('get_flow', { flowId: ROOT_FLOW })).value as { nodes: { id: string; kind: string }[] };
    const hub = flow.nodes.find((node) => node.kind !== 'condition' && node.kind !== 'puzzle' && node.kind !== 'note' && node.kind !== 'outputPin')!;
    const refused: [string, Record<string, unknown>][] = [
      ['get_flow', { flowId: '../project' }],
      ['add_dialogue_node', { flowId: '../../etc/passwd', label: 'x' }],
      ['add_dialogue_node', { flowId: 'flow_missing', label: 'x' }],
      ['add_dialogue_node', { flowId: ROOT_FLOW, label: '   ' }],
      ['connect_nodes', { flowId: ROOT_FLOW, sourceId: hub.id, targetId: 'node_missing' }],
      ['connect_nodes', { flowId: ROOT_FLOW, sourceId: hub.id, targetId: hub.id }],
      ['connect_nodes', { flowId: ROOT_FLOW, sourceId: hub.id, targetId: flow.nodes[1]!.id, sourceHandle: 'true' }],
      ['delete_edge', { flowId: ROOT_FLOW, edgeId: 'edge_missing' }],
      ['add_output_pin_node', { flowId: ROOT_FLOW, label: 'Out' }],
      ['add_variable', { setId: 'varset_missing', name: 'x' }],
      ['add_variable_set', { name: '../evil' }],
      ['add_variable_set', { name: 'Gameplay' }],
      ['add_entity', { templateId: 'tmpl_missing' }],
      ['add_entity_template', { name: 'Bad', fields: [{ key: '../x' }] }],
    ];
    for (const [tool, args] of refused) {
      const result = await call(tool, args);
      expect(result.error, `${tool} ${JSON.stringify(args)}`).toBe(true);
    }
    expect(snapshot(folder)).toEqual(before);
  });

  it('stays inside the project folder and refuses a folder that is no project', async () => {
    const { folder, config, call } = start();
    const outside = path.join(ctx.tempDir, `outside-${serial}`);
    renameSync(path.join(folder, 'entities'), outside);
    symlinkSync(outside, path.join(folder, 'entities'));
    const before = snapshot(outside);
    const templateId = ((await call('list_entity_templates')).value as { id: string }[])[0]!.id;
    const result = await call('add_entity', { templateId });
    expect(result.error).toBe(true);
    expect(result.text).toContain('outside the project');
    expect(snapshot(outside)).toEqual(before);

    const empty = path.join(ctx.tempDir, `empty-${serial}`);
    mkdirSync(empty);
    for (const projectPath of [empty, path.join(ctx.tempDir, 'missing')]) {
      const other = { ...config, serverId: `${config.serverId}-${path.basename(projectPath)}`, env: { QUILLMARK_PROJECT_PATH: projectPath } };
      const reply = (await invoke('mcp_call_tool', { config: other, toolName: 'list_flows', arguments: {} })) as { content: string; isError?: boolean };
      expect(reply.isError).toBe(true);
    }
  });

  it('is read-only when writing is switched off', async () => {
    const { folder, call } = start(false);
    const before = snapshot(folder);
    const result = await call('add_hub_node', { flowId: ROOT_FLOW, label: 'Merge' });
    expect(result).toMatchObject({ error: true });
    expect(result.text).toContain('read-only');
    expect((await call('list_flows')).error).toBe(false);
    expect(snapshot(folder)).toEqual(before);
  });
});
