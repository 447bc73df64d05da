// Relay diagnostics: whether relays can carry remote control's traffic, with a key of their own.
export * from './constants';
export * from './keys';
export * from './records';
export * from './relayTest';
export * from './report';
export * from './settings';
export * from './testEvents';
export * from './timing';
