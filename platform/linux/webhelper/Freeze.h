/*
 * A resting editor shows a still picture of its page instead of the page itself.
 *
 * The plug-in asks for a picture of what the page shows (a PNG, at most a given width), then
 * hides the web view, which makes WebKit treat the page as hidden: animation frames and timers
 * stop, so the page costs nothing while the plug-in paints the picture. Showing the view again
 * resumes the page. A press on the picture that should reach the page is replayed into the
 * web view as pointer events, once the view shows again.
 */
#pragma once

#include <webkit2/webkit2.h>

typedef void (*FreezeReply) (const char* type, guint64 id, const guchar* data, gsize size);

void freezeInit (WebKitWebView* view, FreezeReply reply);

/* Answers "SNAPSHOTIMAGE" with the PNG bytes, or with nothing when WebKit gave no picture. */
void freezeTakeSnapshot (guint64 id, int maxPhysicalWidth);

void freezeSetPageVisible (gboolean visible);

/* kind: 'p' press, 'm' motion, 'r' release; position in the plug's physical pixels. */
void freezeReplayPointer (char kind, int physicalX, int physicalY, int button);
