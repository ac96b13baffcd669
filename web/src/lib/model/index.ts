export * from './types';
export * from './ids';
