// The interface's lint set-up, the one SvelteKit projects use: the recommended JavaScript,
// TypeScript and Svelte rules, with the formatting rules left to Prettier. It also lints the
// end-to-end tests, the test fixtures and the benchmarks; run it from the repository root
// (`npm run lint` in web/ does) so that the ignore patterns of the root .gitignore apply.
import prettier from 'eslint-config-prettier';
import { fileURLToPath } from 'node:url';
import { includeIgnoreFile } from '@eslint/compat';
import js from '@eslint/js';
import svelte from 'eslint-plugin-svelte';
import { defineConfig } from 'eslint/config';
import globals from 'globals';
import ts from 'typescript-eslint';
import svelteConfig from './svelte.config.js';

const gitignorePath = fileURLToPath(new URL('../.gitignore', import.meta.url));

export default defineConfig(
  includeIgnoreFile(gitignorePath),
  js.configs.recommended,
  ...ts.configs.recommended,
  ...svelte.configs.recommended,
  prettier,
  ...svelte.configs.prettier,
  {
    languageOptions: {
      globals: { ...globals.browser, ...globals.node }
    },
    rules: {
      // TypeScript checks undefined names itself, and knows the types ESLint's rule does not
      'no-undef': 'off',
      // a leading underscore marks a parameter kept for its position, and a field taken out of
      // a record by destructuring is dropped on purpose
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', ignoreRestSiblings: true }]
    }
  },
  {
    files: ['**/*.svelte', '**/*.svelte.ts', '**/*.svelte.js'],
    languageOptions: {
      parserOptions: {
        projectService: true,
        extraFileExtensions: ['.svelte'],
        parser: ts.parser,
        svelteConfig
      }
    }
  },
  {
    files: ['**/*.svelte.ts'],
    rules: {
      // these modules keep their shown state in $state and svelte/reactivity already; the rule
      // takes every Map, Set and Date built inside their exported functions for state as well
      'svelte/prefer-svelte-reactivity': 'off'
    }
  }
);
