import { clsx, type ClassValue } from 'clsx'
import { twMerge } from 'tailwind-merge'

/**
 * Joins class values (texts, lists, condition objects, absent values) into one class text and
 * resolves conflicting utility classes so that the later one wins: callers pass their own
 * classes last to override a component's base classes.
 */
export function joinClassNames(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs))
}
