// The page runs in WebKitGTK on Linux and in WKWebView on macOS; a few scheduling and blending
// rules differ between the two.

/** The editor's realtime tick, dispatched by the injected script after each tick it delivers. */
export const NATIVE_VISUAL_TICK_EVENT = "vorneleq-native-visual-tick";

export function isMacPlatform(nav: { platform?: string; userAgent?: string } = typeof navigator === "undefined" ? {} : navigator): boolean {
  const ua = nav.userAgent ?? "";
  if (/iPhone|iPad/.test(ua)) return false;
  return /mac/i.test(nav.platform ?? "") || /Mac OS X|Macintosh/.test(ua);
}
