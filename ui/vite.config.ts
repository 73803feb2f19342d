import { defineConfig } from 'vitest/config';

// The page is served by the desktop shell from tarvik://localhost/ under a
// content policy that forbids inline scripts, so the build must emit only
// external module scripts and style sheets.
export default defineConfig({
  base: '/',
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    target: 'es2022',
  },
  test: {
    environment: 'jsdom',
    globals: true,
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
    // The suite runs beside the rest of the tests (ctest -j): on a loaded machine the
    // axe, whole-app and long-list cases take tens of seconds each, far from a hang.
    testTimeout: 120000,
  },
});
