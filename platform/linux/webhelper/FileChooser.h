/*
 * The page's <input type="file"> (preset and session import) answered with a native open
 * dialog, filtered by the input's accepted types.
 */
#pragma once

#include <webkit2/webkit2.h>

gboolean fileChooserRun (WebKitWebView* view, WebKitFileChooserRequest* request, gpointer userData);
