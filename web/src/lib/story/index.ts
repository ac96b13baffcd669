export * from './board';
export * from './threads';
