/** The built-in symbol kinds by category (no drawings: the record schema reads this too). */
export interface SymbolCategory {
  id: string;
  kinds: readonly string[];
}

export const symbolCategories: readonly SymbolCategory[] = [
  { id: 'vegetation', kinds: ['tree', 'treeRound', 'treeDead', 'palm', 'cactus', 'bush', 'reeds', 'stump'] },
  { id: 'terrain', kinds: ['mountain', 'hill', 'rock', 'cliff', 'volcano', 'dunes', 'ravine', 'cave'] },
  { id: 'water', kinds: ['water', 'lake', 'waterfall', 'swamp', 'island', 'well'] },
  { id: 'settlement', kinds: ['house', 'hut', 'village', 'town', 'castle', 'tower', 'temple', 'windmill', 'mine', 'field'] },
  {
    id: 'structures',
    kinds: ['bridge', 'gate', 'wall', 'road', 'stairs', 'dock', 'lighthouse', 'ruins', 'standingStones', 'tomb', 'campfire', 'tent'],
  },
  {
    id: 'interior',
    kinds: [
      'door', 'doubleDoor', 'lockedDoor', 'secretDoor', 'trapdoor', 'portal', 'stairsUp', 'stairsDown', 'ladder', 'pit', 'window', 'pillar',
      'rubble', 'brazier', 'lever', 'pressurePlate', 'barrel', 'crate', 'table', 'bed', 'bookshelf', 'altar', 'statue', 'fountain',
    ],
  },
  {
    id: 'gameplay',
    kinds: [
      'spawnPoint', 'exit', 'checkpoint', 'objective', 'waypoint', 'triggerZone', 'npc', 'questGiver', 'enemy', 'boss',
      'key', 'lock', 'interact', 'timer', 'trap', 'hazard', 'noEntry', 'oneWay', 'dialogue', 'cutscene',
    ],
  },
  {
    id: 'modern',
    kinds: [
      'skyscraper', 'apartmentBlock', 'factory', 'warehouse', 'fuelStation', 'powerPylon', 'antennaMast', 'satelliteDish', 'railway',
      'shippingContainer', 'bunker', 'chainFence',
    ],
  },
  {
    id: 'scifi',
    kinds: ['spaceship', 'spaceStation', 'landingPad', 'crashSite', 'dome', 'airlock', 'reactor', 'terminal', 'droid', 'cryopod', 'forceField', 'solarArray'],
  },
  { id: 'markers', kinds: ['flag', 'crossMark', 'star', 'compass', 'anchor', 'chest', 'crossedSwords', 'skull'] },
];

export const symbolKinds: readonly string[] = symbolCategories.flatMap((category) => category.kinds);
const KIND_SET = new Set(symbolKinds);

export function isSymbolKind(value: unknown): value is string {
  return typeof value === 'string' && KIND_SET.has(value);
}
