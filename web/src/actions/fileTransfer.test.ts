import { describe, expect, it } from "vitest";
import { describeDownload } from "./fileTransfer";

describe("what the page says about a finished download", () => {
  it.each([
    ["saved where the user chose", { fileName: "VornelEQ_Telephone.vorneleq", path: "/home/u/Presets/VornelEQ_Telephone.vorneleq", ok: true, cancelled: false }, "Saved /home/u/Presets/VornelEQ_Telephone.vorneleq", "success"],
    ["saved, but no path reported", { fileName: "x.vorneleq", ok: true }, "Saved x.vorneleq", "success"],
    ["cancelled in the dialog", { fileName: "s.veqsession", path: "", ok: false, cancelled: true }, "Export cancelled: s.veqsession was not saved", "notice"],
    ["a write that failed names its cause", { fileName: "s.veqsession", ok: false, cancelled: false, message: " Not a directory " }, "Could not save s.veqsession: Not a directory", "error"],
    ["a failure without a cause still says so", { ok: false }, "Could not save the file: An unexpected error occurred.", "error"],
  ])("%s", (_, outcome, text, kind) => {
    expect(describeDownload(outcome)).toEqual({ text, kind });
  });
});
