// English texts of this area; merged into the language table by ../en.ts.
export default {
  left_out: {
    title: 'Left out',
    count_suffix: ' folders or files were left out of the library.',
    copy: 'Copy the list',
    copied: 'List copied!',
    reasons: {
      permission: 'Cannot be read: permission denied',
      name: 'The name is not valid text: rename it to read it',
      unreadable: 'The file cannot be read or is not audio',
      vanished: 'The file vanished before it could be read'
    }
  }
};
