import { describe, expect, it } from 'vitest';
import { isCalendarDate, isClockTime, roundCoordinate } from './timeline';

describe('timeline texts', () => {
  it.each([
    ['2024-02-29', true],
    ['2000-02-29', true],
    ['1900-02-29', false],
    ['2023-02-29', false],
    ['2025-02-30', false],
    ['2025-13-01', false],
    ['2025-00-10', false],
    ['0099-01-01', false],
    ['0100-01-01', true],
    ['2025-1-01', false],
    [' 2025-01-01', false],
    [20250101, false],
  ])('isCalendarDate(%j) = %j', (value, expected) => {
    expect(isCalendarDate(value)).toBe(expected);
  });

  it.each([
    ['23:59', true],
    ['00:00', true],
    ['24:00', false],
    ['9:30', false],
    ['12:60', false],
    [null, false],
  ])('isClockTime(%j) = %j', (value, expected) => {
    expect(isClockTime(value)).toBe(expected);
  });

  it('roundCoordinate', () => {
    expect(roundCoordinate(1.005)).toBe(1);
    expect(roundCoordinate(2.345)).toBe(2.35);
    expect(Object.is(roundCoordinate(-0.001), 0)).toBe(true);
    expect(roundCoordinate(Number.NaN)).toBe(0);
  });
});
