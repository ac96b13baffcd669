/**
 * Reference texts about the card kinds, in English whatever the interface
 * language: models read them, writers never do. The title lines are fixed;
 * the lines under them describe how this application treats each kind.
 */

export const CARD_TYPE_GUIDES: Readonly<Record<string, string>> = {
  flow: [
    'FLOW (nested canvas container)',
    'Purpose: groups a sub-story or a chapter into its own inner flow chart. Double-click the card or press Enter to open the nested canvas.',
    'Setup: the label names the section; an image on the card is optional. It connects like any other card through its top, bottom, left and right handles.',
    'Runtime intent: the game runs the nested flow linked through childFlowId; that inner flow is created the first time the card is entered.',
    "Tips: use it for chapters, locations or complex scenes; the card's label can mirror the name of the inner flow.",
  ].join('\n'),
  dialogue: [
    'DIALOGUE (conversation)',
    'Two modes on the canvas:',
    '1) Scene card (outer canvas): holds the cast of speaker entities, an optional title and notes; its inner flow holds the spoken lines and their branches.',
    '2) Line card (inner flow only): one spoken line with its speaker, its text and an optional portrait; "Reply" adds the next line of the same speaker.',
    'Per-line voice-over: each line card takes one audio asset through voiceAssetId (the Voice toolbar button or the inline picker); it is exported per line for game engines.',
    'Outputs: the standard handles. Branching happens with Condition and Hub cards inside the inner flow, not with several outputs on one dialogue card.',
    'Runtime intent: the game shows the text and plays the voice; the inner graph is the conversation tree.',
    'Tips: treat the scene as a container; record one WAV/OGG file per speech bubble, not one per scene.',
  ].join('\n'),
  condition: [
    'CONDITION (branch test)',
    'Purpose: splits the story on game state. Two outputs: TRUE (upper-right handle) and FALSE (lower-right handle).',
    'Tests (pick one target): a boolean, integer or string variable compared with ==, !=, >, >=, <, <=; the state of a task (notStarted, active, completed, failed); whether a clue was collected.',
    'Runtime intent: when the test passes the story follows the TRUE edge, otherwise the FALSE edge.',
    'Tips: connect both branches, or say on the card why one stays open; give tasks and clues clear names.',
  ].join('\n'),
  instruction: [
    'INSTRUCTION (state change)',
    'Purpose: changes game state without branching and always continues through the default output.',
    'Operations: variable Set, Add or Subtract (Add and Subtract only for integer variables); task: set one of its four states; clue: mark it collected or not collected.',
    'Runtime intent: updates variables, quest progress or discovery flags.',
    'Tips: pair it with Condition cards; Add and Subtract suit counters such as gold or score.',
  ].join('\n'),
  hub: [
    'HUB / JUMP (merge & routing)',
    'Purpose: merges incoming paths or serves as a neutral waypoint for routing; it changes no state.',
    'Handles: the standard four in loose mode, so any handle can be an input or an output.',
    'Runtime intent: simply continues to the next card; useful where parallel branches meet again.',
    'Tips: nothing to configure; give the hub a label so reviews read well (for example "After gate puzzle").',
  ].join('\n'),
  task: [
    'TASK (quest / objective)',
    'Purpose: a quest or objective whose editor state is notStarted, active, completed or failed. It may hold an inner flow, entered like a Flow or Dialogue card.',
    'Runtime intent: tracks quest progress; Condition and Instruction cards read or set its state by referring to the task card.',
    'Tips: one task card per objective you want to track; Instructions mark it completed, Conditions gate content on it being active or completed.',
  ].join('\n'),
  clue: [
    'CLUE (discoverable hint)',
    'Purpose: a piece of information the player can discover, with a boolean discovered state.',
    'Used by: Condition cards (was it collected?), Instruction cards (mark it collected) and Puzzle cards, which may require clues.',
    'Runtime intent: the player finds the clue, and branches or puzzles unlock once it is discovered.',
    'Tips: put the text the player sees into Content; keep the label a short name for the designer.',
  ].join('\n'),
  puzzle: [
    'PUZZLE (challenge gate)',
    'Purpose: holds progress back until the player solves it, fails it, or stays locked out.',
    'Three outputs: SOLVED (upper), FAILED (middle), LOCKED (lower).',
    'Types: inventoryItem (needs items), codePassword (a code or a word), logicMinigame (custom logic).',
    'Fields: Description (what the player sees), Solution (a reference for the designer), optional requirements (clue and item cards).',
    'Runtime intent: the attempt routes to the solved, failed or locked branch.',
    'Tips: connect every output that matters; LOCKED means prerequisites are missing.',
  ].join('\n'),
  trigger: [
    'GAME EVENT / TRIGGER (engine hook)',
    'Purpose: tells the game engine to run code, such as spawning enemies, playing a cutscene or saving the game.',
    'Fields: eventName (for example spawn_enemy_wave or shake_camera) and optional key/value parameters.',
    'Outputs: the standard continuation once the event has fired.',
    "Runtime intent: the application exports the card, and the game's runtime (Unity, Unreal or Godot) listens for the event name and its parameters.",
    'Tips: keep event names consistent and parameters simple strings.',
  ].join('\n'),
  inventory: [
    'INVENTORY (give / take items)',
    "Purpose: changes the player's inventory.",
    'Fields: operation Give or Take, an item entity, and a quantity (an integer of at least 1).',
    'Runtime intent: hands out quest items or removes keys that were used up.',
    'Tips: use entities of the Item template; pair with a Condition on inventory variables where counts are tracked.',
  ].join('\n'),
  timer: [
    'TIMER / DELAY (wait)',
    'Purpose: pauses the flow for a while.',
    'Fields: a duration and its unit (seconds, turns or days). Optional timed choice: timedChoiceSeconds above 0 turns on the TIMEOUT output (lower right) for a choice made under a time limit, while the normal path uses the right handle.',
    'Runtime intent: delays, passing days, dialogue choices against the clock.',
    'Tips: for a plain delay keep the timed choice at 0 and use only the right output; for a timed choice, right = the player answered, timeout = time ran out.',
  ].join('\n'),
  audio: [
    'AUDIO (sound)',
    'Purpose: plays a sound when the story reaches the card.',
    'Fields: an audio asset, the type sfx, bgm or voice, a volume from 0 to 100 and optional fade seconds.',
    'Runtime intent: a one-shot effect, background music that starts or loops, or a voice line; then the story continues on the default path.',
    'Tips: sfx for feedback, bgm for mood, voice for narration; the desktop application previews audio in Assets and on the card.',
  ].join('\n'),
  group: [
    'GROUP (editor organization)',
    'Purpose: a visual frame that moves, collapses and labels a section of the canvas. It has no runtime behaviour and no canvas of its own to enter.',
    'Setup: select cards and group them (Ctrl+G); dragging the frame moves its members; collapsing hides them.',
    'Runtime intent: none; export and the game runtime ignore groups.',
    'Tips: ungroup with Ctrl+Shift+G.',
  ].join('\n'),
  outputPin: [
    'OUTPUT PIN (nested flow exit)',
    'Purpose: a named exit of a nested flow (the inner canvas of a flow, dialogue or task card); it exists only on nested canvases.',
    "Setup: add it from the right-click menu of a nested canvas and give it a label and a colour; cards inside connect into the pin's input (left handle).",
    'Parent canvas: the enterable parent card shows a matching output handle on its right edge.',
    "Runtime intent: reaching the pin continues along the parent canvas's edge from that handle.",
    "Tips: use several pins for several endings; once any pin exists, the parent's default right output is hidden.",
  ].join('\n'),
};

/** A kind's guide, or the kind itself for kinds without one (a note card gets "note"). */
export function cardTypeGuide(kind: string): string {
  return Object.hasOwn(CARD_TYPE_GUIDES, kind) ? CARD_TYPE_GUIDES[kind] : kind;
}

export const FLOW_SEMANTICS_TEXT = `
Quillmark flow semantics (editor + intended runtime behavior):
- flow: nested canvas container holding a child flow; double-click or Enter to edit it.
- dialogue: a conversation branch with an optional speaker entity; may contain an inner flow.
- condition: branches on a variable value, a task state or whether a clue was discovered; outputs true (upper right) and false (lower right).
- instruction: modifies variables, a task state or whether a clue was discovered.
- hub: merges branches and routes paths.
- task: an objective with the state notStarted, active, completed or failed; may have an inner flow.
- clue: a discoverable hint; conditions can test whether it was found.
- puzzle: three outputs solved, failed, locked; types inventoryItem, codePassword, logicMinigame.
- trigger: a game event with an eventName and optional key/value parameters.
- inventory: gives or takes an item entity with a quantity.
- timer: waits for a duration in seconds, turns or days; the default output is the right handle.
  timedChoiceSeconds > 0 switches timed-choice mode on: right = normal path, plus an additional TIMEOUT output at the lower right.
- audio: plays an sfx, bgm or voice asset at a volume of 0 to 100 with optional fade seconds.
Generic handles on most cards: top, bottom, left, right (loose connection mode).
`.trim();
