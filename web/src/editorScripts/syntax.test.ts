// @vitest-environment node
/**
 * The editor's injected scripts (editor/scripts/*.js) are embedded into the plug-in as text, so
 * no compiler ever sees them. A syntax error there only shows up as a dead bridge inside a
 * host; this check fails first. The web view is WebKitGTK, and the scripts promise plain
 * ES2017 scripts: no modules and no later syntax.
 */
import { readdirSync, readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { Script } from "node:vm";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const scriptsDir = resolve(dirname(fileURLToPath(import.meta.url)), "../../../editor/scripts");
const scripts = readdirSync(scriptsDir)
  .filter((name) => name.endsWith(".js"))
  .sort()
  .map((name) => [name, readFileSync(resolve(scriptsDir, name), "utf8")] as const);

/** Syntax newer than ES2017, or module syntax, found in the text; empty when there is none. */
function laterSyntax(fileName: string, text: string): string[] {
  const source = ts.createSourceFile(fileName, text, ts.ScriptTarget.Latest, true, ts.ScriptKind.JS);
  const found: string[] = [];
  const note = (node: ts.Node, what: string) => {
    const { line } = source.getLineAndCharacterOfPosition(node.getStart(source));
    found.push(`${fileName}:${line + 1}: ${what}`);
  };
  const visit = (node: ts.Node): void => {
    if (ts.isImportDeclaration(node) || ts.isExportDeclaration(node) || ts.isExportAssignment(node)) note(node, "module syntax");
    if (ts.canHaveModifiers(node) && ts.getModifiers(node)?.some((m) => m.kind === ts.SyntaxKind.ExportKeyword)) note(node, "module syntax");
    if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword) note(node, "dynamic import");
    if ((ts.isPropertyAccessExpression(node) || ts.isElementAccessExpression(node) || ts.isCallExpression(node)) && node.questionDotToken) note(node, "optional chaining");
    if (ts.isBinaryExpression(node)) {
      const op = node.operatorToken.kind;
      if (op === ts.SyntaxKind.QuestionQuestionToken) note(node, "nullish coalescing");
      if (op === ts.SyntaxKind.QuestionQuestionEqualsToken || op === ts.SyntaxKind.BarBarEqualsToken || op === ts.SyntaxKind.AmpersandAmpersandEqualsToken) note(node, "logical assignment");
    }
    if (ts.isSpreadAssignment(node)) note(node, "object spread");
    if (ts.isObjectBindingPattern(node) && node.elements.some((e) => e.dotDotDotToken)) note(node, "object rest");
    if (ts.isCatchClause(node) && !node.variableDeclaration) note(node, "catch without a binding");
    if (ts.isForOfStatement(node) && node.awaitModifier) note(node, "for await");
    if (ts.isFunctionLike(node) && "asteriskToken" in node && node.asteriskToken && node.modifiers?.some((m) => m.kind === ts.SyntaxKind.AsyncKeyword)) note(node, "async generator");
    if (ts.isBigIntLiteral(node)) note(node, "BigInt literal");
    if (ts.isNumericLiteral(node) && node.getText(source).includes("_")) note(node, "numeric separator");
    if (ts.isPrivateIdentifier(node)) note(node, "private class member");
    if (ts.isPropertyDeclaration(node)) note(node, "class field");
    if (ts.isClassStaticBlockDeclaration(node)) note(node, "class static block");
    ts.forEachChild(node, visit);
  };
  visit(source);
  return found;
}

describe("editor scripts", () => {
  it("include the bridge and the transport", () => {
    expect(scripts.map(([name]) => name)).toEqual(expect.arrayContaining(["BackendTransport.js", "Bridge.js"]));
  });

  it.each(scripts)("%s compiles as a classic script", (name, text) => {
    expect(() => new Script(text, { filename: name })).not.toThrow();
  });

  it.each(scripts)("%s uses nothing newer than ES2017", (name, text) => {
    expect(laterSyntax(name, text)).toEqual([]);
  });

  it("finds later syntax when it is there", () => {
    const samples = ["a?.b", "a ?? b", "x ||= 1", "({ ...a })", "try {} catch {}", "export const a = 1;", "1_000", "class A { #p = 1 }"];
    for (const sample of samples) expect(laterSyntax("sample.js", sample), sample).not.toEqual([]);
    expect(laterSyntax("sample.js", "var a = [...b]; async function f() { await g(); } var { c, d } = e;")).toEqual([]);
  });

  it("forms one valid script with the prefix the editor puts in front of the bridge", () => {
    const bridge = scripts.find(([name]) => name === "Bridge.js")![1];
    // The editor closes the runtime id's literal itself, so the file must open the function.
    expect(bridge.startsWith("(function(){")).toBe(true);
    const userScript =
      "window.__nativeOverlayActive = false;window.__nativeOverlayPaintEnabled = false;window.__nativeDeviceUsable = true;" +
      "window.__vstInstanceId = 'inst_1';window.__vornelEqEditorRuntimeId = 'rt-1';" +
      bridge;
    expect(() => new Script(userScript, { filename: "user-script.js" })).not.toThrow();
  });
});
