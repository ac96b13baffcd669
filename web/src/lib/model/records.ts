/**
 * Own-property access for maps keyed by ids or keys read from files.
 * A key such as "__proto__" must stay a plain data entry: reads never reach
 * the prototype chain and writes never change an object's prototype.
 */
const hasOwnProperty = Object.prototype.hasOwnProperty;

export function hasOwn(object: object, key: string): boolean {
  return hasOwnProperty.call(object, key);
}

export function ownGet<T>(object: Record<string, T> | null | undefined, key: string): T | undefined {
  if (object === null || object === undefined) return undefined;
  return hasOwnProperty.call(object, key) ? object[key] : undefined;
}

export function setOwn<T>(object: Record<string, T>, key: string, value: T): void {
  Object.defineProperty(object, key, { value, writable: true, enumerable: true, configurable: true });
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Code-unit order of two texts (the order of `<` on strings). */
export function compareCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}
