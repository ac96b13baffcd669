export * from './types';
export * from './values';
export * from './plan';
export * from './integrity';
export * from './resultFiles';
export * from './close';
export * from './flow';
export * from './display';
