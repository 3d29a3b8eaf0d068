#include <X11/Xlib.h>
#include <initializer_list>

namespace orlenza::editortest
{
// The framework only looks up (never creates) the window-manager protocol atoms. A bare
// virtual display without a window manager may not know them yet, and the framework would
// then set a property named by atom 0, which the server rejects. Creating them first makes a
// bare display behave like a desktop for our windows. Runs before main (see below), since the
// framework reads the atoms once, when its GUI side starts up.
void prepareBareXServer()
{
    static bool done = false;

    if (done)
        return;

    done = true;

    if (auto* display = XOpenDisplay (nullptr))
    {
        for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                            "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            XInternAtom (display, name, False);

        // Kept open: a virtual display resets, forgetting its atoms, when its last client leaves.
        XSync (display, False);
    }
}

static const bool preparedAtStart = (prepareBareXServer(), true);
} // namespace orlenza::editortest
