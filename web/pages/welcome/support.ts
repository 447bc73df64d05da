// Where the welcome pages send a user who needs help.
export const SUPPORT_PAGE_URL = 'https://korvel.org/support';
