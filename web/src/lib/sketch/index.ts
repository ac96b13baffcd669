export * from './sketches';
