/*
 * Turns a page into a still picture and back: freezeInit stores the web view and the reply
 * callback, and every other call here uses them, so it must come first. A snapshot request carries
 * its id and width limit on the heap through WebKit's asynchronous snapshot to onSnapshotImage,
 * which scales the picture, encodes it as PNG and replies. Showing or hiding the view resumes or
 * pauses the page. Pointer replay builds GDK events and hands them straight to the view.
 */
#include "Freeze.h"


/* Both stay NULL until freezeInit sets them. */
static WebKitWebView* frozenView = NULL;
static FreezeReply replyTo = NULL;

void freezeInit (WebKitWebView* view, FreezeReply reply)
{
    frozenView = view;
    replyTo = reply;
}

typedef struct
{
    guint64 id;
    int maxWidth;
} SnapshotRequest;

/* Cairo's PNG stream writer: appends each chunk to the GByteArray passed as closure and never
   reports a failure. */
static cairo_status_t appendPng (void* closure, const unsigned char* data, unsigned int length)
{
    g_byte_array_append ((GByteArray*) closure, data, length);
    return CAIRO_STATUS_SUCCESS;
}

/* The picture only needs to be good enough to blur: a smaller one is cheaper to send, decode
   and frost. */
static cairo_surface_t* scaledToWidth (cairo_surface_t* source, int maxWidth)
{
    const int width = cairo_image_surface_get_width (source);
    const int height = cairo_image_surface_get_height (source);
    /* Returns a new reference to the untouched source when there is no limit, the picture is
       already narrow enough, or it is empty. The caller destroys the result in every case. */
    if (maxWidth <= 0 || width <= maxWidth || width <= 0 || height <= 0)
        return cairo_surface_reference (source);
    const double scale = (double) maxWidth / (double) width;
    /* For example, 1920x1080 with a limit of 960 gives a scale of 0.5 and a height of 540. The
       height is rounded and is at least one pixel. */
    const int newHeight = MAX (1, (int) (height * scale + 0.5));
    cairo_surface_t* target = cairo_image_surface_create (CAIRO_FORMAT_RGB24, maxWidth, newHeight);
    cairo_t* cr = cairo_create (target);
    /* The vertical factor comes from the rounded height, not from scale, so the source fills the
       target exactly. */
    cairo_scale (cr, scale, (double) newHeight / (double) height);
    cairo_set_source_surface (cr, source, 0, 0);
    cairo_pattern_set_filter (cairo_get_source (cr), CAIRO_FILTER_GOOD);
    cairo_paint (cr);
    cairo_destroy (cr);
    return target;
}

static void onSnapshotImage (GObject* source, GAsyncResult* result, gpointer userData)
{
    SnapshotRequest* request = userData;
    GError* error = NULL;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish (WEBKIT_WEB_VIEW (source), result, &error);
    GByteArray* png = g_byte_array_new();
    if (surface != NULL && cairo_surface_get_type (surface) == CAIRO_SURFACE_TYPE_IMAGE)
    {
        cairo_surface_t* scaled = scaledToWidth (surface, request->maxWidth);
        if (cairo_surface_write_to_png_stream (scaled, appendPng, png) != CAIRO_STATUS_SUCCESS)
            g_byte_array_set_size (png, 0);
        cairo_surface_destroy (scaled);
    }
    if (surface != NULL)
        cairo_surface_destroy (surface);
    if (error != NULL)
        g_error_free (error);
    /* Each request gets one reply, even when WebKit gave no surface or a non-image one; the reply
       is then empty. */
    replyTo ("SNAPSHOTIMAGE", request->id, png->data, png->len);
    g_byte_array_free (png, TRUE);
    g_free (request);
}

void freezeTakeSnapshot (guint64 id, int maxPhysicalWidth)
{
    SnapshotRequest* request = g_new0 (SnapshotRequest, 1);
    request->id = id;
    request->maxWidth = maxPhysicalWidth;
    webkit_web_view_get_snapshot (frozenView, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, NULL, onSnapshotImage, request);
}

void freezeSetPageVisible (gboolean visible)
{
    GtkWidget* widget = GTK_WIDGET (frozenView);
    if (visible)
    {
        gtk_widget_show (widget);
        gtk_widget_queue_draw (widget);
    }
    else
    {
        gtk_widget_hide (widget);
    }
}

void freezeReplayPointer (char kind, int physicalX, int physicalY, int button)
{
    GtkWidget* widget = GTK_WIDGET (frozenView);
    GdkWindow* window = gtk_widget_get_window (widget);
    /* While the view is hidden or not realised, the event is dropped, not kept for later. */
    if (window == NULL || ! gtk_widget_get_mapped (widget))
        return;

    /* Converts physical pixels to GTK's logical ones: at scale 2, (300, 120) becomes (150, 60).
       The root coordinates add the window's origin on screen. */
    const int scale = MAX (1, gtk_widget_get_scale_factor (widget));
    const double x = (double) physicalX / scale, y = (double) physicalY / scale;
    int originX = 0, originY = 0;
    gdk_window_get_origin (window, &originX, &originY);

    GdkEvent* event = gdk_event_new (kind == 'p' ? GDK_BUTTON_PRESS : kind == 'r' ? GDK_BUTTON_RELEASE : GDK_MOTION_NOTIFY);
    GdkSeat* seat = gdk_display_get_default_seat (gdk_window_get_display (window));
    gdk_event_set_device (event, gdk_seat_get_pointer (seat));
    /* Any button other than 3 is sent as button 1. */
    const guint buttonMask = button == 3 ? GDK_BUTTON3_MASK : GDK_BUTTON1_MASK;
    if (kind == 'm')
    {
        /* gdk_event_free drops the event's reference to its window, so a reference is taken here
           to balance it. */
        event->motion.window = g_object_ref (window);
        event->motion.time = GDK_CURRENT_TIME;
        event->motion.x = x;
        event->motion.y = y;
        event->motion.x_root = originX + x;
        event->motion.y_root = originY + y;
        event->motion.state = buttonMask;
    }
    else
    {
        event->button.window = g_object_ref (window);
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = x;
        event->button.y = y;
        event->button.x_root = originX + x;
        event->button.y_root = originY + y;
        event->button.button = (guint) (button == 3 ? 3 : 1);
        /* State holds the buttons already down before the event: none before a press, and the
           button itself before its release. */
        event->button.state = kind == 'r' ? buttonMask : 0;
    }
    gtk_widget_event (widget, event);
    gdk_event_free (event);
}
