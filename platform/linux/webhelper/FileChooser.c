#include "FileChooser.h"

#include "NativeDialogs.h"

#include <string.h>

/* File names ending in one of the accepted extensions (held lower-case), in any case: a preset
   saved as "MINE.VORNELEQ" is still a preset. */
static gboolean hasAcceptedExtension (const GtkFileFilterInfo* info, gpointer userData)
{
    const gchar* const* extensions = userData;
    if (info->display_name == NULL)
        return FALSE;
    gchar* lower = g_utf8_strdown (info->display_name, -1);
    gboolean accepted = FALSE;
    for (int i = 0; extensions[i] != NULL && ! accepted; ++i)
        accepted = g_str_has_suffix (lower, extensions[i]);
    g_free (lower);
    return accepted;
}

/* The accept attribute's entries, trimmed and lower-case, without empty ones. */
static GPtrArray* acceptedEntries (const char* accept, WebKitFileChooserRequest* request)
{
    GPtrArray* entries = g_ptr_array_new_with_free_func (g_free);
    if (accept != NULL)
    {
        gchar** parts = g_strsplit (accept, ",", -1);
        for (int i = 0; parts[i] != NULL; ++i)
        {
            gchar* entry = g_utf8_strdown (g_strstrip (parts[i]), -1);
            if (*entry != '\0')
                g_ptr_array_add (entries, entry);
            else
                g_free (entry);
        }
        g_strfreev (parts);
    }
    else
    {
        const gchar* const* types = webkit_file_chooser_request_get_mime_types (request);
        for (int i = 0; types != NULL && types[i] != NULL; ++i)
            g_ptr_array_add (entries, g_strdup (types[i]));
    }
    return entries;
}

/* One filter for what the input accepts (".vorneleq,.json" gives "*.vorneleq, *.json"), named
   by its patterns, then "All files". An input that accepts anything gets no filter. */
static void addFilters (GtkFileChooser* chooser, WebKitFileChooserRequest* request, const char* accept)
{
    GPtrArray* entries = acceptedEntries (accept, request);
    if (entries->len == 0)
    {
        g_ptr_array_free (entries, TRUE);
        return;
    }

    GtkFileFilter* filter = gtk_file_filter_new();
    GPtrArray* extensions = g_ptr_array_new();
    GString* name = g_string_new (NULL);
    for (guint i = 0; i < entries->len; ++i)
    {
        const gchar* entry = g_ptr_array_index (entries, i);
        if (name->len > 0)
            g_string_append (name, ", ");
        if (entry[0] == '.')
        {
            g_ptr_array_add (extensions, g_strdup (entry));
            g_string_append_printf (name, "*%s", entry);
        }
        else
        {
            gtk_file_filter_add_mime_type (filter, entry);
            g_string_append (name, entry);
        }
    }
    g_ptr_array_free (entries, TRUE);
    if (extensions->len > 0)
    {
        g_ptr_array_add (extensions, NULL);
        gtk_file_filter_add_custom (filter, GTK_FILE_FILTER_DISPLAY_NAME, hasAcceptedExtension,
                                    g_ptr_array_free (extensions, FALSE), (GDestroyNotify) g_strfreev);
    }
    else
    {
        g_ptr_array_free (extensions, TRUE);
    }
    gtk_file_filter_set_name (filter, name->str);
    g_string_free (name, TRUE);
    gtk_file_chooser_add_filter (chooser, filter);

    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name (all, "All files");
    gtk_file_filter_add_pattern (all, "*");
    gtk_file_chooser_add_filter (chooser, all);

    gtk_file_chooser_set_filter (chooser, filter);
}

static void onOpenResponse (GtkDialog* dialog, gint response, gpointer userData)
{
    /* Held through the handler: destroying the dialog lets go of the closure's own hold. */
    WebKitFileChooserRequest* request = g_object_ref (userData);
    GSList* chosen = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filenames (GTK_FILE_CHOOSER (dialog)) : NULL;
    gtk_widget_destroy (GTK_WIDGET (dialog));

    if (chosen == NULL)
    {
        webkit_file_chooser_request_cancel (request);
    }
    else
    {
        GPtrArray* files = g_ptr_array_new();
        for (GSList* item = chosen; item != NULL; item = item->next)
            g_ptr_array_add (files, item->data);
        g_ptr_array_add (files, NULL);
        nativeDialogsRemember (NATIVE_FOLDER_OPEN, chosen->data);
        webkit_file_chooser_request_select_files (request, (const gchar* const*) files->pdata);
        g_ptr_array_free (files, TRUE);
        g_slist_free_full (chosen, g_free);
    }
    g_object_unref (request);
}

static void showOpenDialog (WebKitFileChooserRequest* request, const char* accept)
{
    const gboolean multiple = webkit_file_chooser_request_get_select_multiple (request);
    GtkWidget* dialog = nativeFileDialogNew (multiple ? "Open Files" : "Open File", GTK_FILE_CHOOSER_ACTION_OPEN, "_Open");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER (dialog);
    gtk_file_chooser_set_select_multiple (chooser, multiple);
    gtk_file_chooser_set_local_only (chooser, TRUE);
    addFilters (chooser, request, accept);
    gchar* folder = nativeDialogsStartFolder (NATIVE_FOLDER_OPEN);
    gtk_file_chooser_set_current_folder (chooser, folder);
    g_free (folder);

    g_signal_connect_data (dialog, "response", G_CALLBACK (onOpenResponse), g_object_ref (request),
                           (GClosureNotify) (void (*) (void)) g_object_unref, 0);
    gtk_widget_show (dialog);
}

/* WebKitGTK hands over only the MIME types of an input's accept attribute, not its file
   extensions, and the page's inputs accept by extension (".vorneleq,.json"). So the page notes
   the attribute of the file input it activates (a click on it, or its click() or showPicker()
   from script, for inputs that are not in the document too), and the dialog reads the note.
   The noted input is also held until it has its answer: an input made by script and never put
   in the document can otherwise be collected while the dialog is open, and its change would
   never come. */
static const char* const noteAcceptScript =
    "(() => {"
    "  const held = new Set();"
    "  const note = (input) => {"
    "    if (!(input instanceof HTMLInputElement) || input.type !== 'file') return;"
    "    window.__vornelEqPickerAccept = input.accept;"
    "    held.add(input);"
    "    const release = () => held.delete(input);"
    "    input.addEventListener('change', release, { once: true });"
    "    input.addEventListener('cancel', release, { once: true });"
    "  };"
    "  addEventListener('click', (event) => note(event.target), true);"
    "  for (const name of ['click', 'showPicker']) {"
    "    const original = HTMLInputElement.prototype[name];"
    "    if (typeof original !== 'function') continue;"
    "    HTMLInputElement.prototype[name] = function (...args) { note(this); return original.apply(this, args); };"
    "  }"
    "})();";

static const char* const takeAcceptScript =
    "(() => { const accept = window.__vornelEqPickerAccept; delete window.__vornelEqPickerAccept;"
    " return typeof accept === 'string' ? accept : null; })()";

void fileChooserInit (WebKitUserContentManager* manager)
{
    WebKitUserScript* script = webkit_user_script_new (noteAcceptScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script (manager, script);
    webkit_user_script_unref (script);
}

static void onAcceptTaken (GObject* source, GAsyncResult* result, gpointer userData)
{
    WebKitFileChooserRequest* request = userData;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (source), result, NULL);
    gchar* accept = value != NULL && jsc_value_is_string (value) ? jsc_value_to_string (value) : NULL;
    showOpenDialog (request, accept);
    g_free (accept);
    if (value != NULL)
        g_object_unref (value);
    g_object_unref (request);
}

gboolean fileChooserRun (WebKitWebView* view, WebKitFileChooserRequest* request, gpointer userData)
{
    (void) userData;
    webkit_web_view_evaluate_javascript (view, takeAcceptScript, -1, NULL, NULL, NULL, onAcceptTaken, g_object_ref (request));
    return TRUE; /* answered once the user has chosen */
}
