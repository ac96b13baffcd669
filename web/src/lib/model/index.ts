export * from './types';
export * from './ids';
export * from './records';
export * from './timeline';
export * from './folders';
export * from './variables';
export * from './entities';
export * from './defaults';
