export * from './importClassification';
export * from './messages';
export * from './display';
