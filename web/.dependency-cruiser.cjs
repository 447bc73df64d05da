// The import rules of the interface: each layer imports only the layers before it
// (shell <- library <- playback <- services <- pages <- frame <- routes), nothing imports in a
// circle, and no product module imports test support.
const layers = ['shell', 'library', 'playback', 'services', 'pages', 'frame', 'routes'];

/** Everything that is test support: test files, the shared stand-ins, the test folders. */
const testSupport = '(^testing/|\\.test\\.ts$|(^|/)[^/]+\\.testSupport\\.ts$|^\\.\\./tests/)';

const layerRules = layers.slice(0, -1).map((layer, index) => ({
  name: `${layer}-imports-downwards-only`,
  comment: `${layer} may import only ${layers.slice(0, index + 1).join(', ')}`,
  severity: 'error',
  from: { path: `^${layer}/` },
  to: { path: `^(${layers.slice(index + 1).join('|')})/` }
}));

module.exports = {
  forbidden: [
    ...layerRules,
    {
      name: 'no-circular',
      comment: 'imports run one way: no module reaches itself again',
      severity: 'error',
      from: {},
      to: { circular: true }
    },
    {
      name: 'no-test-support-in-product',
      comment: 'product modules never import test files, stand-ins or test folders',
      severity: 'error',
      from: { pathNot: testSupport },
      to: { path: testSupport }
    },
    {
      name: 'not-to-unresolvable',
      comment: 'every relative or aliased import names a file that exists',
      severity: 'error',
      from: {},
      to: { couldNotResolve: true, pathNot: '^(\\$app|\\$env)/' }
    }
  ],
  options: {
    doNotFollow: { path: 'node_modules' },
    exclude: { path: '(^|/)(node_modules|build|\\.svelte-kit)/' },
    tsPreCompilationDeps: true,
    // the layer aliases ($shell, $library, ...) come from the paths SvelteKit writes
    tsConfig: { fileName: '.svelte-kit/tsconfig.json' },
    enhancedResolveOptions: {
      exportsFields: ['exports'],
      conditionNames: ['import', 'svelte', 'browser', 'default'],
      extensions: ['.ts', '.js', '.svelte', '.svelte.ts', '.svelte.js']
    }
  }
};
