#include "Downloads.h"

#include "NativeDialogs.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

static WebKitWebView* pageView = NULL;
static gchar* ownScheme = NULL;

/* What is known of one download, kept on the download object. */
typedef struct
{
    gchar* fileName;  /* the name the page suggested, made safe */
    gchar* path;      /* where it goes, once that is decided */
    gchar* ownError;  /* a failure found here before anything was written */
    gchar* message;   /* why it failed */
    gboolean failed, cancelled;
} DownloadState;

static void freeState (gpointer data)
{
    DownloadState* state = data;
    g_free (state->fileName);
    g_free (state->path);
    g_free (state->ownError);
    g_free (state->message);
    g_free (state);
}

static DownloadState* stateOf (WebKitDownload* download)
{
    return g_object_get_data (G_OBJECT (download), "vorneleq-download");
}

static gboolean isOurPage (void)
{
    const gchar* current = pageView != NULL ? webkit_web_view_get_uri (pageView) : NULL;
    return current != NULL && ownScheme != NULL && g_str_has_prefix (current, ownScheme);
}

gboolean downloadsIsPageData (const char* uri)
{
    if (uri == NULL || ! isOurPage())
        return FALSE;
    /* A blob URL carries the origin that made it: only our page's own blobs. */
    if (g_str_has_prefix (uri, "blob:"))
        return g_str_has_prefix (uri + strlen ("blob:"), ownScheme);
    return g_str_has_prefix (uri, "data:");
}

/* The suggested name as a plain file name: no folders, never empty. */
static gchar* safeFileName (const char* suggested)
{
    gchar* name = g_path_get_basename (suggested != NULL && *suggested != '\0' ? suggested : "download");
    if (strcmp (name, ".") == 0 || strcmp (name, "..") == 0 || strcmp (name, G_DIR_SEPARATOR_S) == 0)
    {
        g_free (name);
        name = g_strdup ("download");
    }
    return name;
}

/* ------------------------------------------------------------------------------------------ */

/* The page hears how its download ended. The values go in as arguments of the function, so no
   text of theirs is ever read as script; WebKit takes strings and numbers there, not booleans,
   so the two flags cross as 0 or 1. */
static void tellPage (WebKitDownload* download)
{
    DownloadState* state = stateOf (download);
    const gboolean ok = ! state->failed;
    gchar* shownPath = state->path != NULL ? g_filename_display_name (state->path) : g_strdup ("");
    gchar* shownName = state->path != NULL ? g_filename_display_basename (state->path) : g_strdup (state->fileName);
    gchar* message = g_utf8_make_valid (ok || state->cancelled || state->message == NULL ? "" : state->message, -1);

    GVariantBuilder detail;
    g_variant_builder_init (&detail, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add (&detail, "{sv}", "fileName", g_variant_new_string (shownName));
    g_variant_builder_add (&detail, "{sv}", "path", g_variant_new_string (shownPath));
    g_variant_builder_add (&detail, "{sv}", "ok", g_variant_new_int32 (ok ? 1 : 0));
    g_variant_builder_add (&detail, "{sv}", "cancelled", g_variant_new_int32 (state->cancelled ? 1 : 0));
    g_variant_builder_add (&detail, "{sv}", "message", g_variant_new_string (message));

    webkit_web_view_call_async_javascript_function (
        pageView,
        "window.dispatchEvent(new CustomEvent('vorneleq-download-finished',"
        " { detail: { fileName, path, ok: ok === 1, cancelled: cancelled === 1, message } }));",
        -1, g_variant_builder_end (&detail), NULL, NULL, NULL, NULL, NULL);

    g_free (shownPath);
    g_free (shownName);
    g_free (message);
}

static void onFailed (WebKitDownload* download, GError* error, gpointer userData)
{
    (void) userData;
    DownloadState* state = stateOf (download);
    state->failed = TRUE;
    g_free (state->message);
    if (state->ownError != NULL)
        state->message = g_strdup (state->ownError);
    else
        state->message = g_strdup (error != NULL && error->message != NULL ? error->message : "the download failed");
}

static void onFinished (WebKitDownload* download, gpointer userData)
{
    (void) userData;
    GtkWidget* dialog = g_object_get_data (G_OBJECT (download), "vorneleq-dialog");
    if (dialog != NULL) /* ended before the user answered: the question is moot */
        gtk_widget_destroy (dialog);
    tellPage (download);
}

static void setDestination (WebKitDownload* download, DownloadState* state, const char* path)
{
    g_free (state->path);
    state->path = g_canonicalize_filename (path, NULL);
    /* The dialog asked before replacing a file, and the fixed folder is meant to be written. */
    webkit_download_set_allow_overwrite (download, TRUE);
    webkit_download_set_destination (download, state->path);
}

static void onSaveResponse (GtkDialog* dialog, gint response, gpointer userData)
{
    /* Held through the handler: destroying the dialog lets go of the closure's own hold. */
    WebKitDownload* download = g_object_ref (userData);
    DownloadState* state = stateOf (download);
    gchar* chosen = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename (GTK_FILE_CHOOSER (dialog)) : NULL;

    g_object_set_data (G_OBJECT (download), "vorneleq-dialog", NULL);
    gtk_widget_destroy (GTK_WIDGET (dialog));

    if (chosen != NULL)
    {
        nativeDialogsRemember (NATIVE_FOLDER_SAVE, chosen);
        setDestination (download, state, chosen);
        g_free (chosen);
    }
    else
    {
        state->cancelled = TRUE;
        webkit_download_cancel (download);
    }
    g_object_unref (download);
}

static void askWhereToSave (WebKitDownload* download, DownloadState* state)
{
    GtkWidget* dialog = nativeFileDialogNew ("Save File", GTK_FILE_CHOOSER_ACTION_SAVE, "_Save");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER (dialog);
    gtk_file_chooser_set_do_overwrite_confirmation (chooser, TRUE);
    gchar* folder = nativeDialogsStartFolder (NATIVE_FOLDER_SAVE);
    gtk_file_chooser_set_current_folder (chooser, folder);
    g_free (folder);
    gtk_file_chooser_set_current_name (chooser, state->fileName);

    g_object_set_data (G_OBJECT (download), "vorneleq-dialog", dialog);
    g_signal_connect_data (dialog, "response", G_CALLBACK (onSaveResponse), g_object_ref (download),
                           (GClosureNotify) (void (*) (void)) g_object_unref, 0);
    gtk_widget_show (dialog);
}

/* Hosts without a usable display, and tests, name a folder to save into instead. A folder that
   is not there yet is made. */
static void saveIntoFixedFolder (WebKitDownload* download, DownloadState* state, const char* folder)
{
    if (g_mkdir_with_parents (folder, 0755) != 0)
    {
        const int failure = errno;
        gchar* shown = g_filename_display_name (folder);
        state->ownError = g_strdup_printf ("Cannot save into %s: %s", shown, g_strerror (failure));
        g_free (shown);
        webkit_download_cancel (download);
        return;
    }
    gchar* path = g_build_filename (folder, state->fileName, NULL);
    setDestination (download, state, path);
    g_free (path);
}

static gboolean onDecideDestination (WebKitDownload* download, gchar* suggested, gpointer userData)
{
    (void) userData;
    DownloadState* state = stateOf (download);
    g_free (state->fileName);
    state->fileName = safeFileName (suggested);

    const char* fixed = getenv ("VORNELEQ_DOWNLOAD_DIR");
    if (fixed != NULL && *fixed != '\0')
        saveIntoFixedFolder (download, state, fixed);
    else
        askWhereToSave (download, state);
    return TRUE; /* decided now, or once the user answers */
}

/* Every download is looked at: only our page's own data may be saved. */
static void onDownloadStarted (WebKitWebContext* context, WebKitDownload* download, gpointer userData)
{
    (void) context;
    (void) userData;
    WebKitURIRequest* request = webkit_download_get_request (download);
    const gchar* uri = request != NULL ? webkit_uri_request_get_uri (request) : NULL;
    if (webkit_download_get_web_view (download) != pageView || ! downloadsIsPageData (uri))
    {
        webkit_download_cancel (download);
        return;
    }

    DownloadState* state = g_new0 (DownloadState, 1);
    state->fileName = g_strdup ("download");
    g_object_set_data_full (G_OBJECT (download), "vorneleq-download", state, freeState);
    g_signal_connect (download, "decide-destination", G_CALLBACK (onDecideDestination), NULL);
    g_signal_connect (download, "failed", G_CALLBACK (onFailed), NULL);
    g_signal_connect (download, "finished", G_CALLBACK (onFinished), NULL);
}

void downloadsInit (WebKitWebContext* context, WebKitWebView* view, const char* pageScheme)
{
    pageView = view;
    g_free (ownScheme);
    ownScheme = g_strdup (pageScheme);
    g_signal_connect (context, "download-started", G_CALLBACK (onDownloadStarted), NULL);
}
