// The required-value check the folder operations run on their library identifier. It answers
// like the shell's value helper of the same name, which is not in the tree yet.

export function requireValue<T>(value: T, name: string): T {
  if (!value) throw new Error(`${name} is required`);
  return value;
}
