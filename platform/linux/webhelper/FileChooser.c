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

/* One filter for what the input accepts (".vorneleq,.json" gives "*.vorneleq, *.json"), named
   by its patterns, then "All files". An input that accepts anything gets no filter. */
static void addFilters (GtkFileChooser* chooser, WebKitFileChooserRequest* request)
{
    const gchar* const* accepted = webkit_file_chooser_request_get_mime_types (request);
    if (accepted == NULL || accepted[0] == NULL)
        return;

    GtkFileFilter* filter = gtk_file_filter_new();
    GPtrArray* extensions = g_ptr_array_new();
    GString* name = g_string_new (NULL);
    for (int i = 0; accepted[i] != NULL; ++i)
    {
        const gchar* entry = accepted[i];
        if (*entry == '\0')
            continue;
        if (name->len > 0)
            g_string_append (name, ", ");
        if (entry[0] == '.')
        {
            g_ptr_array_add (extensions, g_utf8_strdown (entry, -1));
            g_string_append_printf (name, "*%s", entry);
        }
        else
        {
            gtk_file_filter_add_mime_type (filter, entry);
            g_string_append (name, entry);
        }
    }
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

gboolean fileChooserRun (WebKitWebView* view, WebKitFileChooserRequest* request, gpointer userData)
{
    (void) view;
    (void) userData;
    const gboolean multiple = webkit_file_chooser_request_get_select_multiple (request);
    GtkWidget* dialog = nativeFileDialogNew (multiple ? "Open Files" : "Open File", GTK_FILE_CHOOSER_ACTION_OPEN, "_Open");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER (dialog);
    gtk_file_chooser_set_select_multiple (chooser, multiple);
    gtk_file_chooser_set_local_only (chooser, TRUE);
    addFilters (chooser, request);
    gchar* folder = nativeDialogsStartFolder (NATIVE_FOLDER_OPEN);
    gtk_file_chooser_set_current_folder (chooser, folder);
    g_free (folder);

    g_signal_connect_data (dialog, "response", G_CALLBACK (onOpenResponse), g_object_ref (request),
                           (GClosureNotify) (void (*) (void)) g_object_unref, 0);
    gtk_widget_show (dialog);
    return TRUE; /* answered once the user has chosen */
}
