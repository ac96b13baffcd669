export * from './structureChecks';
export * from './simulationState';
export * from './simulateFlow';
export * from './report';
export * from './player';
