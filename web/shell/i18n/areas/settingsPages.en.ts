// English texts of the settings, welcome and chat pages; merged into the language table by ../en.ts.
export default {
  welcome: {
    subtitle: 'Your personal music hub is ready.',
    section_library: 'Library Management'
  },
  welcome_ssdp: {
    scanning_title: 'Discovering network libraries',
    scanning_body: 'Please wait a few seconds...',
    found_title: 'Network libraries found',
    found_body: 'Content has not been loaded yet.',
    found_link: 'Go to Libraries to import them',
    offline_title: 'Device is offline',
    offline_body: 'Please connect to a network to discover DLNA libraries and speakers.',
    not_found_title: 'No libraries found',
    help_link: 'Reach out for help'
  },
  settings: {
    title: 'Settings',
    themes: 'Themes',
    advanced: 'Advanced'
  },
  chat: {
    ask_anything: 'Ask me anything...',
    type_question: 'Type your question...',
    send: 'Send',
    back: 'Back to App',
    error: 'Error:'
  }
};
