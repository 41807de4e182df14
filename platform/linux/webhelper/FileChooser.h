/*
 * The page's <input type="file"> (preset and session import) answered with a native open
 * dialog, filtered by the input's accepted types.
 */
#pragma once

#include <webkit2/webkit2.h>

/* Adds the page-side note of which input asked, at document start of every page. */
void fileChooserInit (WebKitUserContentManager* manager);

gboolean fileChooserRun (WebKitWebView* view, WebKitFileChooserRequest* request, gpointer userData);
