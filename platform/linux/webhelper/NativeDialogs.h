/*
 * The helper's file dialogs: where they start, and the window they belong to.
 *
 * The page lives in a GtkPlug inside a window of another process (the host's), so GTK has no
 * GtkWindow to make a dialog transient for. The dialogs are made transient for the host's
 * top-level window at the X level instead, as desktop portals do for a foreign parent.
 */
#pragma once

#include <gtk/gtk.h>

typedef enum
{
    NATIVE_FOLDER_SAVE,
    NATIVE_FOLDER_OPEN
} NativeFolderKind;

/* The plug the page is shown in and the X window (the editor's) it is embedded into. */
void nativeDialogsInit (GtkWidget* plug, unsigned long embeddedInto);

/* A modal file dialog with Cancel and `acceptLabel`, realised and attached to the host's
   window; the caller connects "response", shows it and destroys it. */
GtkWidget* nativeFileDialogNew (const char* title, GtkFileChooserAction action, const char* acceptLabel);

/* The folder a dialog of that kind starts in (newly allocated): the one last chosen in such a
   dialog during this helper's life, else the user's download folder, else home. An open
   dialog without a folder of its own starts where the last file was saved. */
gchar* nativeDialogsStartFolder (NativeFolderKind kind);

/* Remembers the folder of a file the user chose in a dialog of that kind. */
void nativeDialogsRemember (NativeFolderKind kind, const char* chosenFile);
