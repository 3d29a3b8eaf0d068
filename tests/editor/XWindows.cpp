/*
 * Gives a test its own Xlib connection for looking at windows from outside the framework: it
 * checks whether a window manager has announced itself, finds a mapped window by title, reads its
 * size and WM_NORMAL_HINTS limits, and asks for a resize or a maximise. Window handles travel as
 * unsigned long, so the header needs no Xlib types. The methods use the display without a null
 * check, so isOpen must be true first. The queries call XSync first, so this connection's earlier
 * requests have been handled before the answer is read.
 */
#include "XWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>


namespace orlenza::editortest
{
XDisplayConnection::XDisplayConnection (const std::string& displayName)
    : display (XOpenDisplay (displayName.empty() ? nullptr : displayName.c_str()))
{
}

XDisplayConnection::~XDisplayConnection()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

bool XDisplayConnection::hasWindowManager()
{
    const auto check = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    // At most one 32-bit item is read from the root window, and it must be of type WINDOW. If the
    // property is missing, the call still returns Success but with type None, so found is false.
    const auto found = XGetWindowProperty (display, DefaultRootWindow (display), check, 0, 1, False, XA_WINDOW,
                                           &type, &format, &count, &remaining, &data) == Success
                    && type == XA_WINDOW && count == 1;

    if (data != nullptr)
        XFree (data);

    return found;
}

// WM_NAME as it is stored, whatever its type (the framework writes UTF8_STRING).
static std::string titleOf (Display* display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::string title;

    // The length is counted in 32-bit units, so at most 1024 bytes of the title are read. Only
    // 8-bit data is accepted, and count is then its byte count.
    if (XGetWindowProperty (display, window, XA_WM_NAME, 0, 256, False, AnyPropertyType,
                            &type, &format, &count, &remaining, &data) == Success
        && data != nullptr && format == 8)
        title.assign (reinterpret_cast<const char*> (data), count);

    if (data != nullptr)
        XFree (data);

    return title;
}

static Window findMapped (Display* display, Window window, const char* title)
{
    XWindowAttributes attributes {};

    // A depth-first search. IsViewable needs the window and all its ancestors mapped, so a title
    // match inside an unmapped frame is skipped and the search goes on into the children.
    if (titleOf (display, window) == title && XGetWindowAttributes (display, window, &attributes) != 0
        && attributes.map_state == IsViewable)
        return window;

    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;

    if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
    {
        // The search stops at the first match in the order XQueryTree lists the children.
        for (unsigned int i = 0; i < count && found == 0; ++i)
            found = findMapped (display, children[i], title);

        if (children != nullptr)
            XFree (children);
    }

    return found;
}

unsigned long XDisplayConnection::findMappedWindow (const std::string& title)
{
    XSync (display, False);
    return findMapped (display, DefaultRootWindow (display), title.c_str());
}

bool XDisplayConnection::size (unsigned long window, int& width, int& height)
{
    XSync (display, False);
    XWindowAttributes attributes {};

    // If the call fails, width and height keep whatever the caller passed in.
    if (XGetWindowAttributes (display, window, &attributes) == 0)
        return false;

    width = attributes.width;
    height = attributes.height;
    return true;
}

SizeLimits XDisplayConnection::sizeLimits (unsigned long window)
{
    SizeLimits limits;
    XSizeHints hints {};
    long supplied = 0;

    XSync (display, False);

    // A window with no stored hints gives the defaults: no minimum, no maximum and all sizes zero.
    if (XGetWMNormalHints (display, window, &hints, &supplied) != 0)
    {
        limits.hasMinimum = (hints.flags & PMinSize) != 0;
        limits.hasMaximum = (hints.flags & PMaxSize) != 0;
        limits.minWidth = hints.min_width;
        limits.minHeight = hints.min_height;
        limits.maxWidth = hints.max_width;
        limits.maxHeight = hints.max_height;
    }

    return limits;
}

void XDisplayConnection::requestSize (unsigned long window, int width, int height)
{
    XResizeWindow (display, window, (unsigned int) width, (unsigned int) height);
    XSync (display, False);
}

void XDisplayConnection::requestMaximised (unsigned long window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; // add
    event.xclient.data.l[1] = (long) XInternAtom (display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    event.xclient.data.l[2] = (long) XInternAtom (display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    event.xclient.data.l[3] = 1; // from an application

    // The message goes to the root window with the substructure masks, where a window manager
    // listens. Without a window manager, nothing changes.
    XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync (display, False);
}
} // namespace orlenza::editortest
