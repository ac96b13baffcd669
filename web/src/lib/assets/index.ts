export * from './fileTypes';
export * from './paths';
export * from './library';
