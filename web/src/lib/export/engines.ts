/**
 * The game engines the export knows, in the order the export dialog and the
 * settings page list them. Only the enabled ones can be chosen.
 */
export const GAME_ENGINES = ['unreal', 'godot', 'unity'] as const;
export type GameEngine = (typeof GAME_ENGINES)[number];

export const ENABLED_GAME_ENGINES: readonly GameEngine[] = ['unreal'];
export const DEFAULT_GAME_ENGINE: GameEngine = 'unreal';

export function isEngineEnabled(engine: string): engine is GameEngine {
  return (ENABLED_GAME_ENGINES as readonly string[]).includes(engine);
}

/** The preselected engine: the stored one when it is enabled, else the default. */
export function preselectedEngine(stored: string | null | undefined): GameEngine {
  return stored && isEngineEnabled(stored) ? stored : DEFAULT_GAME_ENGINE;
}
