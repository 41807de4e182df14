// The page runs in WebKitGTK on Linux and in WKWebView on macOS; a few scheduling and blending
// rules differ between the two.

export function isMacPlatform(nav: { platform?: string; userAgent?: string } = typeof navigator === "undefined" ? {} : navigator): boolean {
  return /mac/i.test(nav.platform ?? "") || /Mac OS X|Macintosh/.test(nav.userAgent ?? "");
}
