import { bench, describe } from 'vitest';
import { generatedProject } from './__fixtures__/projects';
import { normalizeProject } from './normalize';
import { validateProject } from './validate';
import { validateProjectReferences } from './references';

// 10,000 cards in 100 flows, as a freshly parsed file would give them
const text = JSON.stringify(generatedProject(100, 100));

describe('project load: 10,000 cards in 100 flows', () => {
  bench(
    'normalise + validate',
    () => {
      validateProject(normalizeProject(JSON.parse(text)));
    },
    { iterations: 10, time: 0 },
  );

  const loaded = validateProject(normalizeProject(JSON.parse(text)));
  bench('reference check', () => {
    validateProjectReferences(loaded);
  }, { iterations: 10, time: 0 });
});
