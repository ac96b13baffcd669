/**
 * The page's merge against the real native merge session: two clones of one
 * story, a clash and a renamed variable set; the plan's files are accepted by
 * the apply and the pushed merge commit holds the chosen values.
 */
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { expect, it } from 'vitest';
import { gitApplyMerge, gitCreateDraft, gitFetch, gitPrepareMerge, gitPublish, gitSaveDraft } from '@/lib/git/commands';
import type { Project } from '@/lib/model';
import { projectFromFiles, projectToSharedFiles } from '@/lib/persistence/projectFiles';
import { describeWithQmCmd } from '@/platform/testing/withQmCmd';
import { baseProject, card, side } from './__fixtures__/mergeProjects';
import { applyMergeChoice, buildMergePlan, mergeResultFiles } from './index';

const gitHome = path.join(process.env.TMPDIR ?? '/tmp', `qm-merge-real-${process.pid}`);
mkdirSync(gitHome, { recursive: true });
writeFileSync(path.join(gitHome, 'gitconfig'), '[init]\n\tdefaultBranch = main\n[user]\n\tname = Anna\n\temail = anna@example.com\n');
process.env.GIT_CONFIG_GLOBAL = path.join(gitHome, 'gitconfig');
process.env.GIT_CONFIG_NOSYSTEM = '1';

const git = (args: string[]) => execFileSync('git', args, { encoding: 'utf8', env: process.env });

function writeProject(folder: string, project: Project, previous?: Project): void {
  if (previous) for (const file of projectToSharedFiles(previous).keys()) rmSync(path.join(folder, file), { force: true });
  for (const [file, text] of projectToSharedFiles(project)) {
    mkdirSync(path.dirname(path.join(folder, file)), { recursive: true });
    writeFileSync(path.join(folder, file), text);
  }
}

describeWithQmCmd('story merge', (ctx) => {
  it('applies a plan prepared natively from two clones', async () => {
    const folder = path.join(ctx.tempDir, 'Story');
    const remote = path.join(ctx.tempDir, 'story.git');
    const other = path.join(ctx.tempDir, 'other');
    git(['init', '-q', '--bare', '-b', 'main', remote]);
    mkdirSync(folder, { recursive: true });
    const base = baseProject();
    writeProject(folder, base);
    git(['init', '-q', '-b', 'main', folder]);
    git(['-C', folder, 'config', 'user.name', 'Anna']);
    git(['-C', folder, 'config', 'user.email', 'anna@example.com']);
    expect((await gitPublish(folder, remote, 'Publish')).success).toBe(true);
    const branch = 'quillmark/tavern-0123456789ab';
    expect((await gitCreateDraft(folder, branch)).success).toBe(true);

    const draft = side(base, (p) => {
      card(p, 'A').data.label = 'Draft A';
      card(p, 'B').data.content = 'Draft text';
    });
    writeProject(folder, draft, base);
    expect((await gitSaveDraft(folder, 'Draft edit')).success).toBe(true);

    git(['clone', '-q', remote, other]);
    const main = side(base, (p) => {
      card(p, 'A').data.label = 'Main A';
      p.data.variableSets[0].name = 'Quest';
    });
    writeProject(other, main, base);
    git(['-C', other, 'add', '-A']);
    git(['-C', other, 'commit', '-qm', 'Main edit']);
    git(['-C', other, 'push', '-q', 'origin', 'main']);

    expect((await gitFetch(folder)).success).toBe(true);
    const session = await gitPrepareMerge(folder);
    const plan = buildMergePlan(
      projectFromFiles(session.base.files),
      projectFromFiles(session.main.files),
      projectFromFiles(session.draft.files),
    );
    expect(plan.conflicts.map((c) => c.id)).toEqual(['field:data/flows/f1/nodes/A/data/label']);
    const decided = applyMergeChoice(plan, plan.conflicts[0].id, { type: 'draft' });
    const { files, deletedPaths, blobResolutions } = mergeResultFiles(session, decided, {});
    expect(deletedPaths).toEqual(['variables/Gameplay/gameplay.variables.json']);
    const result = await gitApplyMerge(folder, session.main.commit, session.draft.commit, files, deletedPaths, blobResolutions);
    expect(result.success, result.stderr).toBe(true);

    const parents = git(['--git-dir', remote, 'rev-list', '--parents', '-n', '1', branch]).trim().split(' ');
    expect(parents.length).toBe(3);
    const merged = projectFromFiles(
      Object.fromEntries(
        git(['--git-dir', remote, 'ls-tree', '-r', '--name-only', branch])
          .split('\n')
          .filter((f) => f.endsWith('.json'))
          .map((f) => [f, git(['--git-dir', remote, 'show', `${branch}:${f}`])]),
      ),
    );
    expect([card(merged, 'A').data.label, card(merged, 'B').data.content, merged.data.variableSets[0].name]).toEqual([
      'Draft A',
      'Draft text',
      'Quest',
    ]);
  });
});
