/*
 * The editor's web view, in a process of its own.
 *
 * GTK and WebKit cannot live inside a host's process (hosts bring their own toolkits, and a
 * web engine fault must never take a session down), so the plug-in starts this program,
 * hands it one end of a socket pair and the X11 window to embed into, and keeps all bridge
 * logic on its side. This program only relays:
 *
 *   plug-in -> helper: SCRIPT, LOAD, RELOAD, EVAL, RESOURCE, POLICY, PING, SNAPSHOT, SIZE, QUIT,
 *                      SNAPSHOTIMAGE, VISIBLE, POINTER
 *   helper -> plug-in: READY, REQUEST, NAVIGATE, LOADSTARTED, LOADFINISHED, MSG, EVALRESULT,
 *                      EVALERROR, WEBPROCESSGONE, PONG, SNAPSHOTDONE, SNAPSHOTIMAGE
 *
 * One message per line: TYPE \t ID [\t FIELD ...] \n, every field base64 so that any text
 * (newlines, tabs, U+2028, NUL) crosses unharmed.
 */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <gdk/gdkx.h>
#include <webkit2/webkit2.h>

#include "Downloads.h"
#include "Freeze.h"
#include "FileChooser.h"
#include "NativeDialogs.h"

#define SCHEME "vornel"
#define SCHEME_ROOT "vornel://app"
#define MESSAGE_HANDLER "vornelBridge"

static int channelFd = -1;
static WebKitWebView* webView = NULL;
static GtkWidget* plug = NULL;
static GString* inbox = NULL;
static GHashTable* pendingRequests = NULL;  /* id -> WebKitURISchemeRequest */
static GHashTable* pendingDecisions = NULL; /* id -> WebKitPolicyDecision */
static guint64 nextId = 1;

/* ------------------------------------------------------------------------------------------ */

static void quit (void)
{
    if (gtk_main_level() > 0)
        gtk_main_quit();
    else
        exit (0);
}

/* Writes the whole buffer or gives up: a plug-in that has gone away ends this process. */
static void writeAll (const char* data, size_t size)
{
    while (size > 0)
    {
        ssize_t n = send (channelFd, data, size, MSG_NOSIGNAL);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            _exit (0);
        }
        data += n;
        size -= (size_t) n;
    }
}

/* fields: NULL-terminated list of (data, size) pairs given as alternating pointer/length. */
static void sendMessage (const char* type, guint64 id, int numFields, const char* const* fields, const gsize* sizes)
{
    GString* line = g_string_new (type);
    g_string_append_printf (line, "\t%" G_GUINT64_FORMAT, id);
    for (int i = 0; i < numFields; ++i)
    {
        gchar* encoded = g_base64_encode ((const guchar*) fields[i], sizes[i]);
        g_string_append_c (line, '\t');
        g_string_append (line, encoded);
        g_free (encoded);
    }
    g_string_append_c (line, '\n');
    writeAll (line->str, line->len);
    g_string_free (line, TRUE);
}

static void sendBytes (const char* type, guint64 id, const guchar* data, gsize size)
{
    const char* fields[] = { (const char*) data };
    const gsize sizes[] = { size };
    sendMessage (type, id, 1, fields, sizes);
}

static void sendText (const char* type, guint64 id, const char* text)
{
    if (text == NULL)
    {
        sendMessage (type, id, 0, NULL, NULL);
        return;
    }
    const char* fields[] = { text };
    const gsize sizes[] = { strlen (text) };
    sendMessage (type, id, 1, fields, sizes);
}

/* ------------------------------------------------------------------------------------------ */
/* Resource provider: every request of our scheme is answered by the plug-in. */

static void onSchemeRequest (WebKitURISchemeRequest* request, gpointer userData)
{
    (void) userData;
    const gchar* uri = webkit_uri_scheme_request_get_uri (request);
    const gchar* path = g_str_has_prefix (uri, SCHEME_ROOT) ? uri + strlen (SCHEME_ROOT) : webkit_uri_scheme_request_get_path (request);

    guint64 id = nextId++;
    g_hash_table_insert (pendingRequests, GSIZE_TO_POINTER ((gsize) id), g_object_ref (request));
    sendText ("REQUEST", id, path);
}

static void answerRequest (guint64 id, const guchar* mime, gsize mimeSize, const guchar* data, gsize dataSize, gboolean found)
{
    WebKitURISchemeRequest* request = g_hash_table_lookup (pendingRequests, GSIZE_TO_POINTER ((gsize) id));
    if (request == NULL)
        return;

    if (found)
    {
        gchar* mimeText = g_strndup ((const gchar*) mime, mimeSize);
        GBytes* bytes = g_bytes_new (data, dataSize);
        GInputStream* stream = g_memory_input_stream_new_from_bytes (bytes);
        webkit_uri_scheme_request_finish (request, stream, (gint64) dataSize, mimeText);
        g_object_unref (stream);
        g_bytes_unref (bytes);
        g_free (mimeText);
    }
    else
    {
        GError* error = g_error_new_literal (G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such resource");
        webkit_uri_scheme_request_finish_error (request, error);
        g_error_free (error);
    }
    g_hash_table_remove (pendingRequests, GSIZE_TO_POINTER ((gsize) id));
}

/* ------------------------------------------------------------------------------------------ */
/* Navigation: only our own scheme, and the plug-in may still refuse. Nothing else opens. The
   page's own data (blob: and data: URLs) may go out as a download, never be shown. */

static gboolean onDecidePolicy (WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer userData)
{
    (void) view;
    (void) userData;

    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    {
        webkit_policy_decision_ignore (decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    {
        /* A link with a download attribute turns into a download before any response; a plain
           navigation to the page's data would replace the page with it. */
        WebKitURIRequest* request = webkit_response_policy_decision_get_request (WEBKIT_RESPONSE_POLICY_DECISION (decision));
        const gchar* uri = request != NULL ? webkit_uri_request_get_uri (request) : NULL;
        if (uri != NULL && (g_str_has_prefix (uri, "blob:") || g_str_has_prefix (uri, "data:")))
        {
            webkit_policy_decision_ignore (decision);
            return TRUE;
        }
        return FALSE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;

    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action (WEBKIT_NAVIGATION_POLICY_DECISION (decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request (action);
    const gchar* uri = webkit_uri_request_get_uri (request);

    if (downloadsIsPageData (uri))
    {
        webkit_policy_decision_use (decision);
        return TRUE;
    }

    if (uri == NULL || ! g_str_has_prefix (uri, SCHEME ":"))
    {
        webkit_policy_decision_ignore (decision);
        return TRUE;
    }

    guint64 id = nextId++;
    g_hash_table_insert (pendingDecisions, GSIZE_TO_POINTER ((gsize) id), g_object_ref (decision));
    sendText ("NAVIGATE", id, uri);
    return TRUE;
}

static void answerPolicy (guint64 id, gboolean allow)
{
    WebKitPolicyDecision* decision = g_hash_table_lookup (pendingDecisions, GSIZE_TO_POINTER ((gsize) id));
    if (decision == NULL)
        return;
    if (allow)
        webkit_policy_decision_use (decision);
    else
        webkit_policy_decision_ignore (decision);
    g_hash_table_remove (pendingDecisions, GSIZE_TO_POINTER ((gsize) id));
}

static void onLoadChanged (WebKitWebView* view, WebKitLoadEvent event, gpointer userData)
{
    (void) userData;
    const gchar* uri = webkit_web_view_get_uri (view);
    if (event == WEBKIT_LOAD_STARTED)
        sendText ("LOADSTARTED", 0, uri != NULL ? uri : "");
    else if (event == WEBKIT_LOAD_FINISHED)
        sendText ("LOADFINISHED", 0, uri != NULL ? uri : "");
}

static void onWebProcessTerminated (WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer userData)
{
    (void) userData;
    sendText ("WEBPROCESSGONE", 0, reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                                   : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory" : "terminated");
    // A fresh web process comes with the reload; the plug-in sees the page load again.
    webkit_web_view_reload (view);
}

static gboolean onContextMenu (WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event, WebKitHitTestResult* hit, gpointer userData)
{
    (void) view; (void) menu; (void) event; (void) hit; (void) userData;
    return TRUE;
}

static GtkWidget* onCreate (WebKitWebView* view, WebKitNavigationAction* action, gpointer userData)
{
    (void) view; (void) action; (void) userData;
    return NULL;
}

static void onScriptMessage (WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer userData)
{
    (void) manager;
    (void) userData;
    JSCValue* value = webkit_javascript_result_get_js_value (result);
    if (! jsc_value_is_string (value))
        return;
    gchar* text = jsc_value_to_string (value);
    sendText ("MSG", 0, text);
    g_free (text);
}

/* ------------------------------------------------------------------------------------------ */
/* Script evaluation and snapshots answer asynchronously, by id. */

static void onEvaluated (GObject* source, GAsyncResult* result, gpointer userData)
{
    guint64 id = (guint64) GPOINTER_TO_SIZE (userData);
    GError* error = NULL;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (source), result, &error);

    if (value == NULL)
    {
        if (id != 0)
            sendText ("EVALERROR", id, error != NULL ? error->message : "evaluation failed");
        if (error != NULL)
            g_error_free (error);
        return;
    }

    if (id != 0)
    {
        gchar* json = jsc_value_is_undefined (value) ? NULL : jsc_value_to_json (value, 0);
        sendText ("EVALRESULT", id, json != NULL ? json : "null");
        g_free (json);
    }
    g_object_unref (value);
}

typedef struct
{
    guint64 id;
    gchar* path;
} SnapshotJob;

static void onSnapshot (GObject* source, GAsyncResult* result, gpointer userData)
{
    SnapshotJob* job = userData;
    GError* error = NULL;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish (WEBKIT_WEB_VIEW (source), result, &error);
    gboolean ok = surface != NULL && cairo_surface_write_to_png (surface, job->path) == CAIRO_STATUS_SUCCESS;
    if (surface != NULL)
        cairo_surface_destroy (surface);
    if (error != NULL)
        g_error_free (error);
    sendText ("SNAPSHOTDONE", job->id, ok ? "1" : "0");
    g_free (job->path);
    g_free (job);
}

/* ------------------------------------------------------------------------------------------ */
/* Commands from the plug-in. */

static guchar* decodeField (const char* field, gsize* size)
{
    if (field == NULL || *field == '\0')
    {
        *size = 0;
        return (guchar*) g_strdup ("");
    }
    return g_base64_decode (field, size);
}

static gchar* decodeText (const char* field)
{
    gsize size = 0;
    guchar* data = decodeField (field, &size);
    gchar* text = g_strndup ((const gchar*) data, size);
    g_free (data);
    return text;
}

/* The editor's size for the plug, in physical pixels. GTK gives a new plug a size of its own
   when it first shows it, and that can land after the editor has sized the plug's window,
   unseen by the editor: the editor's size, applied here, comes after GTK's own. */
static void sizePlug (int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    const int scale = MAX (1, gtk_widget_get_scale_factor (plug));
    const int w = (width + scale - 1) / scale, h = (height + scale - 1) / scale;
    gtk_window_set_default_size (GTK_WINDOW (plug), w, h);
    if (gtk_widget_get_realized (plug))
        gtk_window_resize (GTK_WINDOW (plug), w, h);
}

static void handleLine (char* line)
{
    char* fields[5] = { NULL };
    int count = 0;
    for (char* cursor = line; cursor != NULL && count < 5;)
    {
        fields[count++] = cursor;
        cursor = strchr (cursor, '\t');
        if (cursor != NULL)
            *cursor++ = '\0';
    }
    if (count < 2)
        return;

    const char* type = fields[0];
    guint64 id = g_ascii_strtoull (fields[1], NULL, 10);

    if (strcmp (type, "SCRIPT") == 0)
    {
        gchar* source = decodeText (fields[2]);
        WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager (webView);
        WebKitUserScript* script = webkit_user_script_new (source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
        webkit_user_content_manager_add_script (manager, script);
        webkit_user_script_unref (script);
        g_free (source);
    }
    else if (strcmp (type, "LOAD") == 0)
    {
        gchar* uri = decodeText (fields[2]);
        webkit_web_view_load_uri (webView, uri);
        g_free (uri);
    }
    else if (strcmp (type, "RELOAD") == 0)
    {
        webkit_web_view_reload (webView);
    }
    else if (strcmp (type, "EVAL") == 0)
    {
        gchar* source = decodeText (fields[2]);
        webkit_web_view_evaluate_javascript (webView, source, -1, NULL, NULL, NULL, onEvaluated, GSIZE_TO_POINTER ((gsize) id));
        g_free (source);
    }
    else if (strcmp (type, "RESOURCE") == 0)
    {
        gsize mimeSize = 0, dataSize = 0;
        guchar* mime = decodeField (count > 2 ? fields[2] : NULL, &mimeSize);
        guchar* data = decodeField (count > 3 ? fields[3] : NULL, &dataSize);
        answerRequest (id, mime, mimeSize, data, dataSize, count > 3 && mimeSize > 0);
        g_free (mime);
        g_free (data);
    }
    else if (strcmp (type, "POLICY") == 0)
    {
        gchar* verdict = decodeText (count > 2 ? fields[2] : NULL);
        answerPolicy (id, strcmp (verdict, "1") == 0);
        g_free (verdict);
    }
    else if (strcmp (type, "PING") == 0)
    {
        sendMessage ("PONG", id, 0, NULL, NULL);
    }
    else if (strcmp (type, "SNAPSHOT") == 0)
    {
        SnapshotJob* job = g_new0 (SnapshotJob, 1);
        job->id = id;
        job->path = decodeText (count > 2 ? fields[2] : NULL);
        webkit_web_view_get_snapshot (webView, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, NULL, onSnapshot, job);
    }
    else if (strcmp (type, "SNAPSHOTIMAGE") == 0)
    {
        gchar* width = decodeText (count > 2 ? fields[2] : NULL);
        freezeTakeSnapshot (id, atoi (width));
        g_free (width);
    }
    else if (strcmp (type, "VISIBLE") == 0)
    {
        gchar* flag = decodeText (count > 2 ? fields[2] : NULL);
        freezeSetPageVisible (strcmp (flag, "1") == 0);
        g_free (flag);
    }
    else if (strcmp (type, "POINTER") == 0 && count > 4)
    {
        /* kind and button travel together ("p1", "m1", "r3"), then x and y */
        gchar* what = decodeText (fields[2]);
        gchar* x = decodeText (fields[3]);
        gchar* y = decodeText (fields[4]);
        if (strlen (what) == 2 && strchr ("pmr", what[0]) != NULL)
            freezeReplayPointer (what[0], atoi (x), atoi (y), what[1] - '0');
        g_free (what);
        g_free (x);
        g_free (y);
    }
    else if (strcmp (type, "SIZE") == 0 && count > 3)
    {
        gchar* width = decodeText (fields[2]);
        gchar* height = decodeText (fields[3]);
        sizePlug (atoi (width), atoi (height));
        g_free (width);
        g_free (height);
    }
    else if (strcmp (type, "QUIT") == 0)
    {
        quit();
    }
}

static gboolean onChannel (GIOChannel* source, GIOCondition condition, gpointer userData)
{
    (void) source;
    (void) userData;
    if (condition & G_IO_IN)
    {
        char buffer[65536];
        ssize_t n = recv (channelFd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
        {
            g_string_append_len (inbox, buffer, n);
            char* newline;
            while ((newline = memchr (inbox->str, '\n', inbox->len)) != NULL)
            {
                gsize length = (gsize) (newline - inbox->str);
                char* line = g_strndup (inbox->str, length);
                g_string_erase (inbox, 0, (gssize) length + 1);
                handleLine (line);
                g_free (line);
            }
            return TRUE;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return TRUE;
    }
    // End of file or an error: the plug-in has gone, and so do we.
    quit();
    return FALSE;
}

/* ------------------------------------------------------------------------------------------ */

/* Tests only: GTK gives a new plug its own size when the plug is first shown, a moment after
   its window appears in the editor's. Holding the showing back until the editor has sized the
   window puts that own sizing after the editor's, as a busy machine sometimes does. */
static void holdShowingUntilTheEmbedderSizesThePlug (void)
{
    gtk_widget_realize (plug);
    GdkWindow* created = gtk_widget_get_window (plug); /* its size is still the one it was created with */
    Display* display = GDK_DISPLAY_XDISPLAY (gtk_widget_get_display (plug));
    XWindowAttributes now;
    for (int waited = 0; waited < 4000; ++waited)
    {
        if (XGetWindowAttributes (display, GDK_WINDOW_XID (created), &now) == 0
            || now.width != gdk_window_get_width (created) || now.height != gdk_window_get_height (created))
            return;
        g_usleep (1000);
    }
}

/* Tests only: where the page's test-id elements are, so that on-screen tests click them rather
   than guessed coordinates. Ten times a second the page's layout is written as JSON (rects in
   CSS pixels of the view, the device scale, the focused element) to the given file, through a
   temporary file and a rename so that a reader never sees half of it. With each element goes
   the size of the smallest text inside it as shown (its font size times the scale transforms
   above it, CSS pixels of the view), or null when it holds no visible text. */
static const char* const layoutProbeScript =
    "(() => {"
    "  const scales = new Map();"
    "  const scaleOf = (e) => {"
    "    if (!e) return 1;"
    "    if (scales.has(e)) return scales.get(e);"
    "    const t = getComputedStyle(e).transform;"
    "    let k = 1;"
    "    if (t && t !== 'none') { const m = new DOMMatrixReadOnly(t); k = Math.hypot(m.a, m.b); }"
    "    k *= scaleOf(e.parentElement);"
    "    scales.set(e, k);"
    "    return k;"
    "  };"
    "  const texts = [];"
    "  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);"
    "  for (let n = walker.nextNode(); n; n = walker.nextNode()) {"
    "    const p = n.parentElement;"
    "    if (!p || !n.data.trim()) continue;"
    "    const r = document.createRange();"
    "    r.selectNodeContents(n);"
    "    const b = r.getBoundingClientRect();"
    "    if (b.width <= 0 || b.height <= 0 || getComputedStyle(p).visibility === 'hidden') continue;"
    "    texts.push({ holder: p, px: parseFloat(getComputedStyle(p).fontSize) * scaleOf(p) });"
    "  }"
    "  const elements = [];"
    "  for (const el of document.querySelectorAll('[data-testid]')) {"
    "    const r = el.getBoundingClientRect();"
    "    if (r.width <= 0 || r.height <= 0) continue;"
    "    const style = getComputedStyle(el);"
    "    if (style.visibility === 'hidden' || style.display === 'none') continue;"
    "    let font = null;"
    "    for (const t of texts) if (el.contains(t.holder) && (font === null || t.px < font)) font = t.px;"
    "    elements.push({ id: el.getAttribute('data-testid'), x: r.left, y: r.top, w: r.width, h: r.height,"
    "                    band: el.getAttribute('data-band-id'), value: 'value' in el ? String(el.value) : null,"
    "                    text: (el.textContent || '').trim().slice(0, 120), font });"
    "  }"
    "  const active = document.activeElement;"
    "  return JSON.stringify({ time: Date.now(), scale: window.devicePixelRatio, width: innerWidth, height: innerHeight,"
    "                          active: active ? active.getAttribute('data-testid') : null,"
    "                          activeTag: active ? active.tagName.toLowerCase() : null, elements });"
    "})()";

static gchar* layoutFile = NULL;
static gboolean layoutProbePending = FALSE;

static void onLayoutProbed (GObject* source, GAsyncResult* result, gpointer userData)
{
    (void) userData;
    layoutProbePending = FALSE;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (source), result, NULL);
    if (value == NULL)
        return;
    if (jsc_value_is_string (value))
    {
        gchar* json = jsc_value_to_string (value);
        g_file_set_contents (layoutFile, json, -1, NULL);
        g_free (json);
    }
    g_object_unref (value);
}

static gboolean probeLayout (gpointer userData)
{
    (void) userData;
    if (! layoutProbePending)
    {
        layoutProbePending = TRUE;
        webkit_web_view_evaluate_javascript (webView, layoutProbeScript, -1, NULL, NULL, NULL, onLayoutProbed, NULL);
    }
    return G_SOURCE_CONTINUE;
}

/* Benchmarks only: how many frames the page drew. On SIGUSR1 the page's activity counters
   (draws of the analyser, the EQ canvas and the meter, realtime payloads received) are written
   as JSON to the given file, so that a benchmark can read them at the start and the end of a
   measurement without a probe that costs anything in between. */
static const char* const activityScript =
    "JSON.stringify({ time: performance.now(), activity: window.__vorneleqPageActivity ?? null })";

static gchar* activityFile = NULL;

static void onActivityRead (GObject* source, GAsyncResult* result, gpointer userData)
{
    (void) userData;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (source), result, NULL);
    if (value == NULL)
        return;
    if (jsc_value_is_string (value))
    {
        gchar* json = jsc_value_to_string (value);
        g_file_set_contents (activityFile, json, -1, NULL); /* a temporary file and a rename */
        g_free (json);
    }
    g_object_unref (value);
}

static gboolean readActivity (gpointer userData)
{
    (void) userData;
    webkit_web_view_evaluate_javascript (webView, activityScript, -1, NULL, NULL, NULL, onActivityRead, NULL);
    return G_SOURCE_CONTINUE;
}

static gboolean onPlugDeleted (GtkWidget* widget, GdkEvent* event, gpointer userData)
{
    (void) widget; (void) event; (void) userData;
    quit();
    return TRUE;
}

int main (int argc, char** argv)
{
    unsigned long embedInto = 0;
    const char* dataDirectory = NULL;
    int width = 0, height = 0;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (strcmp (argv[i], "--fd") == 0)
            channelFd = atoi (argv[i + 1]);
        else if (strcmp (argv[i], "--xid") == 0)
            embedInto = strtoul (argv[i + 1], NULL, 10);
        else if (strcmp (argv[i], "--data-dir") == 0)
            dataDirectory = argv[i + 1];
        else if (strcmp (argv[i], "--size") == 0 && sscanf (argv[i + 1], "%dx%d", &width, &height) != 2)
            width = height = 0;
    }
    if (channelFd < 0)
    {
        fprintf (stderr, "VornelEQWebHelper is started by the Vornel EQ editor.\n");
        return 2;
    }

    // The host may die without closing anything: go with it.
    prctl (PR_SET_PDEATHSIG, SIGTERM);
    signal (SIGPIPE, SIG_IGN);

    // Software rendering is the only path that works on every display, Xvfb included; the
    // page is a 2D canvas and needs nothing more.
    setenv ("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    setenv ("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    setenv ("GDK_BACKEND", "x11", 1);

    if (! gtk_init_check (&argc, &argv))
    {
        fprintf (stderr, "VornelEQWebHelper: no X display\n");
        return 3;
    }

    inbox = g_string_new (NULL);
    pendingRequests = g_hash_table_new_full (g_direct_hash, g_direct_equal, NULL, g_object_unref);
    pendingDecisions = g_hash_table_new_full (g_direct_hash, g_direct_equal, NULL, g_object_unref);

    // One persistent store per user, so page storage survives editors and host restarts and is
    // shared by every editor of the user.
    gchar* base = dataDirectory != NULL ? g_strdup (dataDirectory) : g_build_filename (g_get_user_data_dir(), "VornelEQ", "webview", NULL);
    gchar* cache = g_build_filename (base, "cache", NULL);
    WebKitWebsiteDataManager* dataManager = webkit_website_data_manager_new ("base-data-directory", base, "base-cache-directory", cache, NULL);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager (dataManager);
    g_free (cache);
    g_free (base);

    webkit_web_context_register_uri_scheme (context, SCHEME, onSchemeRequest, NULL, NULL);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager (context);
    webkit_security_manager_register_uri_scheme_as_secure (security, SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled (security, SCHEME);

    WebKitUserContentManager* contentManager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler (contentManager, MESSAGE_HANDLER);
    g_signal_connect (contentManager, "script-message-received::" MESSAGE_HANDLER, G_CALLBACK (onScriptMessage), NULL);
    fileChooserInit (contentManager);

    webView = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", contentManager, NULL));
    WebKitSettings* settings = webkit_web_view_get_settings (webView);
    webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras (settings, getenv ("VORNELEQ_WEBVIEW_DEVTOOLS") != NULL);
    webkit_settings_set_javascript_can_access_clipboard (settings, TRUE);

    GdkRGBA background = { 6.0 / 255.0, 10.0 / 255.0, 15.0 / 255.0, 1.0 };
    webkit_web_view_set_background_color (webView, &background);

    g_signal_connect (webView, "decide-policy", G_CALLBACK (onDecidePolicy), NULL);
    g_signal_connect (webView, "load-changed", G_CALLBACK (onLoadChanged), NULL);
    g_signal_connect (webView, "web-process-terminated", G_CALLBACK (onWebProcessTerminated), NULL);
    g_signal_connect (webView, "context-menu", G_CALLBACK (onContextMenu), NULL);
    g_signal_connect (webView, "create", G_CALLBACK (onCreate), NULL);
    g_signal_connect (webView, "run-file-chooser", G_CALLBACK (fileChooserRun), NULL);
    downloadsInit (context, webView, SCHEME ":");
    freezeInit (webView, sendBytes);

    plug = gtk_plug_new ((Window) embedInto);
    g_signal_connect (plug, "delete-event", G_CALLBACK (onPlugDeleted), NULL);
    gtk_container_add (GTK_CONTAINER (plug), GTK_WIDGET (webView));
    nativeDialogsInit (plug, embedInto);
    sizePlug (width, height);
    if (getenv ("VORNELEQ_WEBHELPER_TEST_SHOW_AFTER_EMBEDDER_SIZES") != NULL)
        holdShowingUntilTheEmbedderSizesThePlug();
    gtk_widget_show_all (plug);

    const char* layoutTarget = getenv ("VORNELEQ_WEBHELPER_TEST_LAYOUT_FILE");
    if (layoutTarget != NULL && *layoutTarget == '/')
    {
        layoutFile = g_strdup (layoutTarget);
        g_timeout_add (100, probeLayout, NULL);
    }

    const char* activityTarget = getenv ("VORNELEQ_WEBHELPER_BENCH_ACTIVITY_FILE");
    if (activityTarget != NULL && *activityTarget == '/')
    {
        activityFile = g_strdup (activityTarget);
        g_unix_signal_add (SIGUSR1, readActivity, NULL);
    }

    GIOChannel* channel = g_io_channel_unix_new (channelFd);
    g_io_add_watch (channel, G_IO_IN | G_IO_HUP | G_IO_ERR, onChannel, NULL);

    sendMessage ("READY", (guint64) getpid(), 0, NULL, NULL);
    gtk_main();
    return 0;
}
