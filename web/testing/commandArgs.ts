// The arguments a stand-in of a native command or a server action receives: the JSON object the
// interface sent. Each stand-in reads the fields of the command it answers, so they stay untyped.
// eslint-disable-next-line @typescript-eslint/no-explicit-any -- see above
export type CommandArgs = Record<string, any>;
