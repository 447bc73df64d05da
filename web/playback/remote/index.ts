// Remote control over Nostr relays: records, events, validators, identity, session and transport.
export * from './events';
export * from './identity';
export * from './protectedStorage';
export * from './records';
export * from './replayCache';
export * from './session';
export * from './transport';
export * from './validation';
