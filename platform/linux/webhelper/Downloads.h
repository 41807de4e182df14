/*
 * Files the page exports (presets, sessions) reach the disk as downloads of its own data.
 *
 * The page makes a Blob (or a data: URL) and clicks an <a download="name">. Only such
 * downloads of our own page are taken; the user says where to save in a native dialog, or,
 * with VORNELEQ_DOWNLOAD_DIR set, the file goes straight into that folder. However it ends,
 * the page hears of it through the "vorneleq-download-finished" event.
 */
#pragma once

#include <webkit2/webkit2.h>

/* `pageScheme` is our own scheme with its colon ("vornel:"): the page whose data may be
   saved. */
void downloadsInit (WebKitWebContext* context, WebKitWebView* view, const char* pageScheme);

/* Whether a navigation to `uri` is the page handing over its own data (a blob: or data: URL
   made by our page), which becomes a download when the link asked for one. */
gboolean downloadsIsPageData (const char* uri);
