#include "NativeDialogs.h"

#include <gdk/gdkx.h>
#include <X11/Xlib.h>

static GtkWidget* plugWidget = NULL;
static Window editorWindow = None;
static gchar* lastFolder[2] = { NULL, NULL };

void nativeDialogsInit (GtkWidget* plug, unsigned long embeddedInto)
{
    plugWidget = plug;
    editorWindow = (Window) embeddedInto;
}

static gboolean hasProperty (Display* display, Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = NULL;
    if (XGetWindowProperty (display, window, property, 0, 0, False, AnyPropertyType, &type, &format, &count, &after, &data) != Success)
        return FALSE;
    if (data != NULL)
        XFree (data);
    return type != None;
}

/* The host's top-level window around the editor: the window a window manager looks after
   (the one carrying WM_STATE), or without a window manager the child of the root. Asked anew
   for each dialog, since a host may move the editor into another window. */
static Window hostTopLevel (Display* display)
{
    if (editorWindow == None)
        return None;

    const Atom wmState = XInternAtom (display, "WM_STATE", True); /* None until a window manager made it */
    Window window = editorWindow, managed = None;
    for (int depth = 0; depth < 64; ++depth)
    {
        Window root = None, parent = None, *children = NULL;
        unsigned int count = 0;
        if (! XQueryTree (display, window, &root, &parent, &children, &count))
            return None; /* the host's window went away */
        if (children != NULL)
            XFree (children);
        if (managed == None && wmState != None && hasProperty (display, window, wmState))
            managed = window;
        if (parent == root || parent == None)
            return managed != None ? managed : window;
        window = parent;
    }
    return managed;
}

/* The host's windows belong to another process and may go at any moment: every request about
   them is trapped, so that a vanished window costs the dialog its parent and nothing else. */
static void attachToHost (GtkWidget* dialog)
{
    GdkDisplay* gdkDisplay = gtk_widget_get_display (dialog);
    if (! GDK_IS_X11_DISPLAY (gdkDisplay))
        return;
    Display* display = GDK_DISPLAY_XDISPLAY (gdkDisplay);

    gdk_x11_display_error_trap_push (gdkDisplay);
    const Window top = hostTopLevel (display);
    GdkWindow* host = top != None ? gdk_x11_window_foreign_new_for_display (gdkDisplay, top) : NULL;
    if (host != NULL)
    {
        gdk_window_set_transient_for (gtk_widget_get_window (dialog), host);
        g_object_unref (host);
    }
    gdk_x11_display_error_trap_pop_ignored (gdkDisplay);
}

GtkWidget* nativeFileDialogNew (const char* title, GtkFileChooserAction action, const char* acceptLabel)
{
    /* Transient for the plug at GTK's level: GTK then places the dialog over the editor and
       keeps the page from input while the dialog is open. */
    GtkWidget* dialog = gtk_file_chooser_dialog_new (title, plugWidget != NULL ? GTK_WINDOW (plugWidget) : NULL, action,
                                                     "_Cancel", GTK_RESPONSE_CANCEL, acceptLabel, GTK_RESPONSE_ACCEPT, NULL);
    gtk_dialog_set_default_response (GTK_DIALOG (dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal (GTK_WINDOW (dialog), TRUE);
    gtk_window_set_position (GTK_WINDOW (dialog), GTK_WIN_POS_CENTER_ON_PARENT);
    gtk_widget_realize (dialog);
    /* The plug is no top-level a window manager knows: the host's window is, and the dialog
       stays above it. Set after realising, over what GTK set for the plug. */
    attachToHost (dialog);
    return dialog;
}

static gchar* downloadFolder (void)
{
    const gchar* downloads = g_get_user_special_dir (G_USER_DIRECTORY_DOWNLOAD);
    if (downloads != NULL && g_file_test (downloads, G_FILE_TEST_IS_DIR))
        return g_strdup (downloads);
    return g_strdup (g_get_home_dir());
}

gchar* nativeDialogsStartFolder (NativeFolderKind kind)
{
    if (lastFolder[kind] != NULL && g_file_test (lastFolder[kind], G_FILE_TEST_IS_DIR))
        return g_strdup (lastFolder[kind]);
    /* Files to open are most often ones exported from here. */
    if (kind == NATIVE_FOLDER_OPEN && lastFolder[NATIVE_FOLDER_SAVE] != NULL && g_file_test (lastFolder[NATIVE_FOLDER_SAVE], G_FILE_TEST_IS_DIR))
        return g_strdup (lastFolder[NATIVE_FOLDER_SAVE]);
    return downloadFolder();
}

void nativeDialogsRemember (NativeFolderKind kind, const char* chosenFile)
{
    if (chosenFile == NULL || *chosenFile == '\0')
        return;
    g_free (lastFolder[kind]);
    lastFolder[kind] = g_path_get_dirname (chosenFile);
}
