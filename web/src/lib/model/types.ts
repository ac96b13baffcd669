/**
 * The project record: every record a writer builds in the editor.
 * All records are plain JSON values. Optional fields are absent, never null;
 * only the fields whose type includes null take it.
 */

// ---------------------------------------------------------------------------
// Project, meta, data, manifest

export interface ProjectMeta {
  id: string;
  name: string;
  version: string;
  authors: string[];
  createdAt: string;
  updatedAt: string;
}

export interface ProjectData {
  variableSets: VariableSet[];
  variables: Variable[];
  entityTemplates: EntityTemplate[];
  entities: Entity[];
  assetFolders: AssetFolder[];
  documentFolders: AssetFolder[];
  assets: Asset[];
  storyCards: StoryCard[];
  storyBoardConnections: StoryBoardConnection[];
  storyThreads: StoryThread[];
  /** Flow id → flow; each key equals the id of its flow. */
  flows: Record<string, FlowGraph>;
  /** Sketch id → sketch; each key equals the id of its sketch. */
  sketches: Record<string, Sketch>;
  rootFlowId: string;
}

export interface Project {
  schemaVersion: number;
  meta: ProjectMeta;
  data: ProjectData;
}

/** Content of project.json. */
export interface ProjectManifest {
  schemaVersion: number;
  meta: ProjectMeta;
  rootFlowId: string;
  /** Template ids in the writer's order (record files carry no order). */
  entityTemplateOrder?: string[];
  /** Entity ids in the writer's order. */
  entityOrder?: string[];
}

// ---------------------------------------------------------------------------
// Flows

export const FLOW_NODE_KINDS = [
  'flow',
  'dialogue',
  'condition',
  'instruction',
  'hub',
  'task',
  'clue',
  'puzzle',
  'trigger',
  'inventory',
  'timer',
  'audio',
  'group',
  'outputPin',
  'note',
] as const;

export type FlowNodeKind = (typeof FLOW_NODE_KINDS)[number];

export interface FlowPosition {
  x: number;
  y: number;
}

export interface CardSize {
  width: number;
  height: number;
}

export type FlowValue = boolean | number | string;

export interface StateRef {
  kind: 'task' | 'clue';
  nodeId: string;
}

export type ConditionOperator = '==' | '!=' | '>' | '>=' | '<' | '<=';

export interface ConditionData {
  variableId: string | null;
  ref: StateRef | null;
  operator: ConditionOperator | string;
  value: FlowValue;
}

export type InstructionOperation = 'set' | 'add' | 'subtract';

export interface InstructionData {
  variableId: string | null;
  ref: StateRef | null;
  operation: InstructionOperation | string;
  value: FlowValue;
}

export type PuzzleType = 'inventoryItem' | 'codePassword' | 'logicMinigame';

export interface PuzzleRequirement {
  kind: 'entity' | 'clue';
  id: string;
  quantity?: number;
}

export interface PuzzleData {
  puzzleType: PuzzleType;
  requirements: PuzzleRequirement[];
  description: string;
  solution: string;
}

export interface TriggerParameter {
  key: string;
  value: string;
}

export interface TriggerData {
  eventName: string;
  parameters: TriggerParameter[];
}

export interface InventoryChangeData {
  operation: 'give' | 'take';
  entityId: string | null;
  quantity: number;
}

export type TimerUnit = 'seconds' | 'turns' | 'days';

export interface TimerData {
  duration: number;
  unit: TimerUnit;
  timedChoiceSeconds: number;
}

export type AudioType = 'sfx' | 'bgm' | 'voice';

export interface AudioData {
  audioType: AudioType;
  assetId: string | null;
  volume: number;
  fadeSeconds: number;
}

export interface GroupIoPort {
  id: string;
  label: string;
  nodeId: string;
  handle: string;
}

export interface GroupIo {
  inputs: GroupIoPort[];
  outputs: GroupIoPort[];
}

export type TaskState = 'notStarted' | 'active' | 'completed' | 'failed';

/**
 * A card's content. Only `label` is checked; every other key is carried
 * through load, save and validation unchanged, whatever its value.
 */
export interface FlowNodeData {
  label: string;
  content?: string;
  color?: string;
  cardSize?: CardSize;
  imageAssetId?: string;
  sketchId?: string;
  parentGroupId?: string;
  childFlowId?: string;
  speakerEntityId?: string;
  speakerEntityIds?: string[];
  voiceAssetId?: string;
  voiceFileName?: string;
  voiceDirection?: string;
  condition?: ConditionData;
  instruction?: InstructionData;
  taskState?: TaskState | string;
  clueDiscovered?: boolean;
  puzzle?: PuzzleData;
  trigger?: TriggerData;
  inventory?: InventoryChangeData;
  timer?: TimerData;
  audio?: AudioData;
  noteVisibility?: string;
  groupIo?: GroupIo;
  groupCollapsed?: boolean;
  groupSize?: CardSize;
  groupManualSize?: boolean;
  [key: string]: unknown;
}

export interface FlowNode {
  id: string;
  kind: FlowNodeKind;
  position: FlowPosition;
  data: FlowNodeData;
}

/** Handle ids of edge ends: sides, branch outputs, "container-out:…", "group-in:…", "group-out:…". */
export type FlowHandle = string;

export interface FlowEdge {
  id: string;
  source: string;
  target: string;
  sourceHandle?: FlowHandle;
  targetHandle?: FlowHandle;
  label?: string;
  autoRoute?: boolean;
  kind?: 'annotation' | string;
  condition?: ConditionData;
  visibilityMode?: 'hidden' | 'disabled' | string;
  instruction?: InstructionData;
  voiceAssetId?: string;
  /** Every other key is kept unchanged. */
  [key: string]: unknown;
}

export interface FlowGraph {
  id: string;
  name: string;
  parentFlowId?: string;
  nodes: FlowNode[];
  edges: FlowEdge[];
}

// ---------------------------------------------------------------------------
// Variables

export interface VariableSet {
  id: string;
  name: string;
  description: string;
}

export const VARIABLE_TYPES = ['boolean', 'integer', 'float', 'name', 'string'] as const;
export type VariableType = (typeof VARIABLE_TYPES)[number];

export type VariableValue = boolean | number | string;

export type VariableSource =
  | { kind: 'stored' }
  | { kind: 'inventory_link'; entityId: string | null }
  | { kind: 'task_link'; nodeId: string }
  | { kind: 'clue_link'; nodeId: string };

export type VariableSourceKind = VariableSource['kind'];

export interface Variable {
  id: string;
  setId: string;
  name: string;
  description: string;
  type: VariableType;
  defaultValue: VariableValue;
  source?: VariableSource;
}

export interface VariableSetFile {
  id: string;
  name: string;
  description: string;
  variables: Variable[];
}

// ---------------------------------------------------------------------------
// Entities

export const ENTITY_FIELD_TYPES = [
  'string',
  'name',
  'integer',
  'float',
  'boolean',
  'text',
  'richText',
  'gameplayTagList',
  'entityReferenceList',
  'enum',
] as const;
export type EntityFieldType = (typeof ENTITY_FIELD_TYPES)[number];

export interface EntityField {
  key: string;
  label: string;
  type: EntityFieldType;
  options?: string[];
  targetTemplateId?: string;
}

export interface EntityTemplate {
  id: string;
  name: string;
  fields: EntityField[];
}

export type EntityValue = boolean | number | string | string[];

export interface Entity {
  id: string;
  templateId: string;
  data: Record<string, EntityValue>;
  imageAssetId?: string;
  color?: string;
}

// ---------------------------------------------------------------------------
// Assets

export const ASSET_KINDS = ['image', 'document', 'audio', 'misc'] as const;
export type AssetKind = (typeof ASSET_KINDS)[number];

export interface AssetFolder {
  id: string;
  name: string;
  parentId: string | null;
}

export interface SketchSymbol {
  viewBox: [number, number, number, number];
  paths: string[];
}

export interface Asset {
  id: string;
  folderId: string;
  name: string;
  kind: AssetKind;
  mimeType: string;
  filePath: string;
  createdAt: string;
  dataUrl?: string;
  sketchSymbol?: SketchSymbol;
}

// ---------------------------------------------------------------------------
// Story board

export const STORY_CARD_KINDS = ['act', 'chapter', 'scene', 'beat', 'idea'] as const;
export type StoryCardKind = (typeof STORY_CARD_KINDS)[number];

export const STORY_SIDE_HANDLES = ['top', 'right', 'bottom', 'left'] as const;
export type StorySideHandle = (typeof STORY_SIDE_HANDLES)[number];

export interface StoryCard {
  id: string;
  parentId: string | null;
  kind: StoryCardKind;
  title: string;
  summary: string;
  content: string;
  order: number;
  linkedFlowId?: string;
  linkedSketchId?: string;
  color?: string;
  timelineStartDate?: string;
  timelineEndDate?: string;
  timelineStartTime?: string;
  timelineEndTime?: string;
  timelineLabel?: string;
  threadIds?: string[];
  boardPosition?: { x: number; y: number };
  boardSize?: { width: number; height: number };
  createdAt: string;
  updatedAt: string;
}

export interface StoryBoardConnection {
  id: string;
  sourceCardId: string;
  targetCardId: string;
  sourceHandle?: StorySideHandle;
  targetHandle?: StorySideHandle;
}

export interface StoryThread {
  id: string;
  name: string;
  color: string;
  order: number;
}

export interface StoryCardsFile {
  cards: StoryCard[];
  connections: StoryBoardConnection[];
  threads: StoryThread[];
}

// ---------------------------------------------------------------------------
// Sketches

export interface SketchLayer {
  id: string;
  name: string;
  order: number;
  visible: boolean;
  locked: boolean;
  opacity: number;
}

interface SketchElementBase {
  id: string;
  layerId: string;
  order: number;
  opacity?: number;
}

export interface SketchStrokeElement extends SketchElementBase {
  kind: 'stroke';
  color: string;
  size: number;
  points: string;
}

export interface SketchShapeElement extends SketchElementBase {
  kind: 'shape';
  shape: string;
  color: string;
  strokeWidth: number;
  sides?: number;
  rotation?: number;
  symbolAssetId?: string;
  fill?: string;
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface SketchTextElement extends SketchElementBase {
  kind: 'text';
  color: string;
  fontSize: number;
  x: number;
  y: number;
  text: string;
}

export interface SketchImageElement extends SketchElementBase {
  kind: 'image';
  assetId: string;
  x: number;
  y: number;
  w: number;
  h: number;
  rotation?: number;
}

export interface SketchIconElement extends SketchElementBase {
  kind: 'icon';
  icon: string;
  x: number;
  y: number;
  w: number;
  h: number;
  rotation?: number;
}

export interface SketchEntityElement extends SketchElementBase {
  kind: 'entity';
  entityId: string;
  x: number;
  y: number;
  w: number;
  h: number;
  rotation?: number;
}

export type SketchElement =
  | SketchStrokeElement
  | SketchShapeElement
  | SketchTextElement
  | SketchImageElement
  | SketchIconElement
  | SketchEntityElement;

export type SketchElementKind = SketchElement['kind'];

export interface Sketch {
  id: string;
  name: string;
  layers: SketchLayer[];
  elements: SketchElement[];
}

// ---------------------------------------------------------------------------
// Reference check

export type ProjectReferenceIssueCode =
  | 'missing_flow_reference'
  | 'missing_node_reference'
  | 'invalid_node_reference'
  | 'missing_group_reference'
  | 'invalid_group_reference'
  | 'missing_asset_reference'
  | 'missing_entity_reference'
  | 'invalid_entity_reference'
  | 'missing_variable_reference'
  | 'missing_variable_set'
  | 'missing_template_reference'
  | 'missing_story_reference'
  | 'missing_folder_reference'
  | 'dangling_edge'
  | 'hierarchy_cycle';

export type ProjectReferenceOwnerType =
  | 'project'
  | 'flow'
  | 'node'
  | 'edge'
  | 'story'
  | 'variable'
  | 'entity';

export interface ProjectReferenceIssue {
  code: ProjectReferenceIssueCode;
  message: string;
  ownerType: ProjectReferenceOwnerType;
  ownerId: string;
  ownerLabel: string;
  targetId?: string;
  targetLabel?: string;
  flowId?: string;
}
