import { defineConfig } from "vitest/config";

// Real-browser tests: node drives Debian's Chromium through playwright-core and loads the
// built single-file page (see tests/browser/harness.ts).
export default defineConfig({
  test: {
    environment: "node",
    include: ["tests/browser/**/*.test.ts"],
    // One Chromium per file is plenty on a two-core machine.
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 60_000,
  },
});
