/*
 * Builds a WM_PROTOCOLS client message that carries WM_DELETE_WINDOW, which is what a window
 * manager sends when the close button is clicked. It sends that message straight to the given X
 * window over a display connection that is opened and closed within the call.
 */
#include "x11_close_request.hpp"

#include <X11/Xlib.h>

namespace zx {

bool send_close_request(const std::string& window_id) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  // std::stoul reads the id as decimal text and throws on text it cannot parse.
  event.xclient.window = std::stoul(window_id);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  return true;
}

}  // namespace zx
