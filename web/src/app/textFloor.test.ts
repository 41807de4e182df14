// Every font size of the page's style sheets goes through the text floor the frame publishes
// (--min-text: 8 screen px at the window's scale), so that no text, now or added later, shows
// below 8 px in a small editor window. The rendered page is measured in
// tests/browser/legibility.test.ts; this catches a plain size at once.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const src = join(dirname(fileURLToPath(import.meta.url)), "..");

function styleSheets(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? styleSheets(join(dir, e.name)) : e.name.endsWith(".css") ? [join(dir, e.name)] : []));
}

describe("font sizes", () => {
  const sheets = styleSheets(src);

  it("the style sheets are found", () => {
    expect(sheets.length).toBeGreaterThan(5);
  });

  it("every one is at least the text floor: max(<design size>, var(--min-text))", () => {
    const plain: string[] = [];
    for (const file of sheets) {
      readFileSync(file, "utf8")
        .split("\n")
        .forEach((line, i) => {
          const m = /(?:^|[\s;{])font(?:-size)?\s*:\s*([^;]+)/.exec(line);
          if (!m || /^\s*inherit\s*$/.test(m[1])) return;
          if (!/^max\(.*var\(--min-text\)\)$/.test(m[1].trim()) && /\d/.test(m[1])) plain.push(`${relative(src, file)}:${i + 1}: ${line.trim()}`);
        });
    }
    expect(plain).toEqual([]);
  });
});
