// Makes the interface's console lines part of the native log. Each of the five console methods
// still prints to the webview's console and also hands its line to the shell's log plugin from
// a zero-delay timer, so a console call never waits for the native side. The native log keeps
// info and above, so plain log and debug lines stay in the webview.
import { listen } from '$shell/native';
import { writeLog, type LogLevel } from './plugins';

export type ConsoleMethod = 'log' | 'debug' | 'info' | 'warn' | 'error';

const LEVELS: ReadonlyArray<[ConsoleMethod, LogLevel]> = [
  ['log', 1],
  ['debug', 2],
  ['info', 3],
  ['warn', 4],
  ['error', 5]
];

/** The text of one console argument. Never fails. */
export function formatLogArgument(argument: unknown): string {
  if (argument === null || typeof argument !== 'object') return String(argument);
  if (argument instanceof Error) return `Error: ${argument.message} | Stack: ${argument.stack || 'No stack trace'}`;
  try {
    return JSON.stringify(argument) ?? String(argument);
  } catch (error) {
    return `[Unserializable Object: ${error instanceof Error ? error.message : String(error)}]`;
  }
}

/**
 * The place of a frame of the captured stack: in the "Error / at ..." form the fourth line,
 * as "function@file:line:column" (or "<anonymous>@..." for a frame without a name); in the
 * "function@file:line:column" form the third frame that has a name and is not native code.
 */
export function locationFromStack(stack: string | undefined): string | undefined {
  if (!stack) return undefined;
  const lines = stack.split('\n');
  if (stack.startsWith('Error')) {
    const line = lines[3]?.trim();
    if (!line) return undefined;
    const named = /^at (.+?) \((.+)\)$/.exec(line);
    if (named) return `${named[1]}@${named[2]}`;
    const bare = /^at (.+)$/.exec(line);
    return bare ? `<anonymous>@${bare[1]}` : undefined;
  }
  const frames = lines
    .map((line) => line.split('@'))
    .filter((parts) => parts[0] !== '' && parts.slice(1).join('@') !== '[native code]');
  return frames[2]?.filter(Boolean).join('@');
}

// The sending step of one level: the record leaves from a zero-delay timer, and its answer is
// neither awaited nor retried.
function sendAtLevel(level: LogLevel): (message: string) => void {
  return (message) => {
    setTimeout(() => {
      const location = locationFromStack(new Error().stack);
      writeLog(level, message, location).catch(() => {});
    }, 0);
  };
}

/** Replaces one console method by a wrapper that prints as before and then sends the line. */
export function forwardConsoleMethod(name: ConsoleMethod, send: (message: string) => void): void {
  const saved = console[name];
  console[name] = (...args: unknown[]) => {
    saved.apply(console, args);
    send(args.map(formatLogArgument).join(' '));
  };
}

// Terminal escape sequences: ESC or CSI, parameter characters, digits with semicolons, and one
// final character.
// eslint-disable-next-line no-control-regex
const ESCAPES = /[\u001b\u009b][[\]()#;?]*(?:\d{1,4}(?:;\d{0,4})*)?[\dA-ORZcf-nqry=><~]/g;

export function stripTerminalEscapes(text: string): string {
  return text.replace(ESCAPES, '');
}

/** Installs the bridge: first the native-to-console listener, then the five wrappers. */
export async function installConsoleBridge(): Promise<void> {
  // Native records are printed with the methods from before the bridge, so they are not sent
  // back to the native log.
  const printers = Object.fromEntries(LEVELS.map(([name, level]) => [level, console[name]])) as Record<
    number,
    (...a: unknown[]) => void
  >;
  await listen<{ level: number; message: string }>('log://log', ({ payload }) => {
    const print = printers[payload.level];
    if (!print) throw new Error(`unknown log level ${payload.level}`);
    print.call(console, stripTerminalEscapes(String(payload.message)));
  });
  for (const [name, level] of LEVELS) forwardConsoleMethod(name, sendAtLevel(level));
}
