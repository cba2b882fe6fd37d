import tseslint from 'typescript-eslint';
import compat from 'eslint-plugin-compat';
import globals from 'globals';
import solid from 'eslint-plugin-solid/configs/typescript';

// Newer than Chromium 102 and not always caught by the compatibility data.
const tooNew = [
  ['toSorted', 'Chromium 110'],
  ['toReversed', 'Chromium 110'],
  ['toSpliced', 'Chromium 110'],
  ['findLastIndex', 'kept out for older engines'],
  ['groupBy', 'Chromium 117'],
  ['canParse', 'Chromium 120'],
  ['withResolvers', 'Chromium 119'],
  ['fromAsync', 'Chromium 121'],
  ['isWellFormed', 'Chromium 111'],
  ['toWellFormed', 'Chromium 111'],
];

// The features in their order (web/ARCHITECTURE.md).
const FEATURES = ['community', 'chat', 'voice'];

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**'] },
  ...tseslint.configs.recommended,
  compat.configs['flat/recommended'],
  { files: ['src/**/*.{ts,tsx}'], ...solid },
  // One-way dependencies: the core never reaches into a feature; features reach the core, not each other's views.
  {
    files: ['src/core/**/*.{ts,tsx}'],
    ignores: ['src/**/*.test.{ts,tsx}'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              group: ['**/community/**', '**/community', '**/chat/**', '**/chat', '**/voice/**', '**/voice'],
              message: 'The core does not import features: give them a registration point (core/registry, core/dispatcher).',
            },
            { group: ['**/features', '**/test/**'], message: 'Only main.tsx composes the app; test helpers stay in tests.' },
          ],
        },
      ],
    },
  },
  // Features import the core and the features before them in FEATURES, never one after them: a later
  // feature reaches an earlier one's views through a registration point (core/registry,
  // community/extensions, community/nav). Rules of one name do not add up across blocks, so each
  // feature's block names every pattern it is held to.
  ...FEATURES.map((feature, i) => ({
    files: [`src/${feature}/**/*.{ts,tsx}`],
    ignores: ['src/**/*.test.{ts,tsx}'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            { group: ['**/features', '**/test/**'], message: 'Only main.tsx composes the app; test helpers stay in tests.' },
            { group: ['**/*/install', '**/*/install.*'], message: "A feature's install is called by src/features.ts only." },
            {
              group: ['**/core/views/*', '!**/core/views/settings-parts', '!**/core/views/media-picker'],
              message: "The core's views are its own; use core/ui and the registry.",
            },
            // Each store is written by its own feature: chat asks community's actions.
            ...(feature === 'chat'
              ? [
                  {
                    group: ['**/community/nav'],
                    importNames: ['setNavStore'],
                    message: "Community's store is community's: ask its actions (community/nav, community/unread).",
                  },
                ]
              : []),
            ...FEATURES.slice(i + 1).map((later) => ({
              group: [`**/${later}/**`, `**/${later}`],
              message: `${feature} comes before ${later} (features: ${FEATURES.join(' → ')}): ${later} registers with ${feature} or the core, not the other way.`,
            })),
          ],
        },
      ],
    },
  })),
  {
    files: ['src/**/*.{ts,tsx}'],
    languageOptions: { globals: { ...globals.browser } },
    settings: { polyfills: [] },
    rules: {
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_' }],
      // A read the runtime does not track shows stale data or, after the record is gone, throws.
      // core/batch's `batch` runs its callback at once, as Solid's own does.
      'solid/reactivity': ['error', { customReactiveFunctions: ['batch'] }],
      'solid/components-return-once': 'error',
      'no-restricted-syntax': [
        'error',
        ...tooNew.map(([name, why]) => ({
          selector: `MemberExpression[property.name='${name}']`,
          message: `${name} is not available in Chromium 102 (${why}).`,
        })),
        {
          selector: "MemberExpression[object.name='AbortSignal'][property.name=/^(timeout|any)$/]",
          message: 'AbortSignal.timeout/any are not available in Chromium 102.',
        },
        {
          selector: "CallExpression[callee.property.name='with'][arguments.length=2]",
          message: 'Array.prototype.with is not available in Chromium 102.',
        },
        {
          selector: "ImportDeclaration[source.value='solid-js'] > ImportSpecifier[imported.name='batch']",
          message: "Solid's batch drops the views' updates when its callback throws: use core/batch.",
        },
        {
          selector: 'Literal[value=/:has\\(/]',
          message: 'CSS :has() is not available in Chromium 102.',
        },
        {
          selector: 'TemplateElement[value.raw=/:has\\(/]',
          message: 'CSS :has() is not available in Chromium 102.',
        },
      ],
    },
  },
  {
    files: ['src/**/*.test.{ts,tsx}'],
    rules: { '@typescript-eslint/no-explicit-any': 'off', 'no-restricted-syntax': 'off' },
  },
);
