export * from './invoke';
export * from './bytes';
export * from './fs';
export * from './dialog';
export * from './opener';
export * from './window';
export * from './assetUrl';
export * from './download';
