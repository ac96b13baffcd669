// The manual site: the pages are the Markdown files of docs/ (this package
// only builds them), served by the program under /docs/. Everything the site
// needs is bundled: no font, script or search index comes from another host.
import { defineConfig } from 'vitepress';
import { fileURLToPath } from 'node:url';

// The pages live outside this package, where no node_modules folder is found
// by walking up: their imports of the framework resolve to this package's copy.
const vueDir = fileURLToPath(new URL('../node_modules/vue', import.meta.url));

const manualSidebar = [
  {
    text: 'Start here',
    items: [
      { text: 'What is Quillmark?', link: '/manual/' },
      { text: 'Getting started', link: '/manual/getting-started' },
      { text: 'Navigation & project tree', link: '/manual/navigation' },
    ],
  },
  {
    text: 'Flows',
    items: [
      { text: 'Canvas basics', link: '/manual/flows/canvas' },
      { text: 'Node types', link: '/manual/flows/node-types' },
      { text: 'Dialogue scenes', link: '/manual/flows/dialogue' },
      { text: 'Groups, move & resize', link: '/manual/flows/groups' },
      { text: 'Dialogue scripts — Export & import', link: '/manual/dialogue-scripts' },
    ],
  },
  {
    text: 'Project content',
    items: [
      { text: 'Entities (characters, items)', link: '/manual/entities' },
      { text: 'Variables', link: '/manual/variables' },
      { text: 'Assets & documents', link: '/manual/assets' },
      { text: 'Sketches', link: '/manual/sketches' },
      { text: 'Simulated player', link: '/manual/simulated-player' },
    ],
  },
  {
    text: 'AI and collaboration',
    items: [
      { text: 'AI features', link: '/manual/ai-features' },
      { text: 'MCP — external editors', link: '/manual/mcp' },
      { text: 'Cloud collaboration with Drafts', link: '/manual/cloud-sync' },
    ],
  },
  {
    text: 'Game engines',
    items: [
      { text: 'Game engine export', link: '/manual/game-engine-export' },
      { text: 'Unreal Engine integration', link: '/manual/unreal-engine' },
    ],
  },
  {
    text: 'Reference',
    items: [
      { text: 'Settings', link: '/manual/settings' },
      { text: 'Keyboard shortcuts', link: '/manual/keyboard-shortcuts' },
      { text: 'Changelog', link: '/manual/changelog' },
    ],
  },
];

export default defineConfig({
  srcDir: '..',
  // Notes for the people who build Quillmark stay out of the writer's manual.
  srcExclude: ['site/**', 'public/**', 'internal/**'],
  outDir: './dist',
  base: '/docs/',
  lang: 'en-US',
  title: 'Quillmark',
  description: 'User manual of Quillmark, the visual editor for game stories.',
  cleanUrls: false,
  lastUpdated: false,
  // A dead link between pages fails the build.
  ignoreDeadLinks: false,
  head: [['link', { rel: 'icon', type: 'image/png', href: '/docs/QM_logo.png' }]],
  vite: {
    resolve: { alias: [{ find: /^vue(\/.*)?$/, replacement: `${vueDir}$1` }] },
  },
  themeConfig: {
    logo: '/QM_logo.png',
    nav: [
      { text: 'Manual', link: '/manual/' },
      { text: 'Shortcuts', link: '/manual/keyboard-shortcuts' },
      { text: 'Changelog', link: '/manual/changelog' },
    ],
    sidebar: {
      '/manual/': manualSidebar,
      '/': manualSidebar,
    },
    search: { provider: 'local' },
    outline: { level: [2, 3] },
    docFooter: { prev: 'Previous page', next: 'Next page' },
  },
});
