export * from './fileTypes';
export * from './paths';
