#pragma once

#include <string>

struct _XDisplay; // Xlib's Display

namespace orlenza::editortest
{
/** What a window manager reads from a window's WM_NORMAL_HINTS. */
struct SizeLimits
{
    bool hasMinimum = false, hasMaximum = false;
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
};

/** A connection of its own to an X display, for looking at windows as a window manager or
    another client sees them. Kept apart from the framework's headers, whose names Xlib's
    macros would clash with. */
class XDisplayConnection
{
public:
    explicit XDisplayConnection (const std::string& displayName = {}); // empty: $DISPLAY
    ~XDisplayConnection();

    XDisplayConnection (const XDisplayConnection&) = delete;
    XDisplayConnection& operator= (const XDisplayConnection&) = delete;

    bool isOpen() const { return display != nullptr; }

    /** A window manager has announced itself on the root window (EWMH). */
    bool hasWindowManager();

    /** The first mapped window with this title, searched through the whole tree (a window
        manager puts its clients into frames); 0 if there is none. */
    unsigned long findMappedWindow (const std::string& title);

    bool size (unsigned long window, int& width, int& height);
    SizeLimits sizeLimits (unsigned long window);

    /** A client's request to resize the window, as a panel or a script makes it. */
    void requestSize (unsigned long window, int width, int height);

    /** The window manager is asked to maximise the window (_NET_WM_STATE). */
    void requestMaximised (unsigned long window);

private:
    _XDisplay* display = nullptr;
};
} // namespace orlenza::editortest
