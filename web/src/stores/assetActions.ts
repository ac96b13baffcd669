import type { StoreContext } from './projectStoreTypes';

// eslint-disable-next-line @typescript-eslint/no-empty-object-type
export interface AssetActions {}

export function createAssetActions(_ctx: StoreContext): AssetActions {
  return {};
}
