// The synced devices page's word on a pause of pairing after too many wrong codes.

/** The notice while the pause lasts (whole seconds left, rounded up); nothing once it has ended. */
export function lockoutNotice(until: number | undefined, now: number): string | undefined {
  if (until === undefined || until <= now) return undefined;
  const seconds = Math.ceil((until - now) / 1000);
  return `Too many wrong codes were tried. A new code has been drawn; pairing resumes in ${seconds} s.`;
}
