// Talks to a window manager on an X display as a pager does: finds a program's window by its process, asks for
// it to be maximized, restored or closed, and reads its state and size (EWMH client messages over plain xcb).
#pragma once

#include <xcb/xcb.h>

#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/HangGuard.h"

namespace tvtest {

class WindowManagerClient {
public:
  explicit WindowManagerClient(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~WindowManagerClient() { xcb_disconnect(c_); }
  WindowManagerClient(const WindowManagerClient&) = delete;
  WindowManagerClient& operator=(const WindowManagerClient&) = delete;

  [[nodiscard]] bool Ok() const { return root_ != 0; }

  // Whether a manager runs on the display: it names its check window on the root window once it has taken over.
  [[nodiscard]] bool ManagerRunning() {
    return !Property<xcb_window_t>(root_, Atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW).empty();
  }

  // The windows of the process that the manager lists.
  [[nodiscard]] std::vector<xcb_window_t> Windows(pid_t pid) {
    std::vector<xcb_window_t> windows;
    for (xcb_window_t w : Property<xcb_window_t>(root_, Atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW)) {
      const auto pids = Property<std::uint32_t>(w, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
      if (!pids.empty() && static_cast<pid_t>(pids[0]) == pid) windows.push_back(w);
    }
    return windows;
  }

  // The first managed window of the process, once the manager lists it and shows it.
  [[nodiscard]] std::optional<xcb_window_t> WaitForWindow(pid_t pid) {
    std::optional<xcb_window_t> found;
    const bool shown = Eventually([&] {
      const std::vector<xcb_window_t> windows = Windows(pid);
      if (!windows.empty()) found = windows.front();
      return found.has_value() && Viewable(*found);
    });
    return shown ? found : std::nullopt;
  }

  [[nodiscard]] bool Maximized(xcb_window_t w) {
    bool vert = false, horz = false;
    for (xcb_atom_t a : Property<xcb_atom_t>(w, Atom("_NET_WM_STATE"), XCB_ATOM_ATOM)) {
      vert = vert || a == Atom("_NET_WM_STATE_MAXIMIZED_VERT");
      horz = horz || a == Atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    }
    return vert && horz;
  }

  // Asks the manager to maximize (true) or restore the window and waits until it reports so.
  bool SetMaximized(xcb_window_t w, bool on) {
    Send(w, Atom("_NET_WM_STATE"),
         {on ? 1u : 0u, Atom("_NET_WM_STATE_MAXIMIZED_VERT"), Atom("_NET_WM_STATE_MAXIMIZED_HORZ"), 2u, 0u});
    return Eventually([&] { return Maximized(w) == on; });
  }

  // Asks the manager to minimise the window, as its minimise button does (ICCCM WM_CHANGE_STATE), and waits until
  // it is off the screen.
  bool Minimize(xcb_window_t w) {
    Send(w, Atom("WM_CHANGE_STATE"), {3u, 0u, 0u, 0u, 0u});  // IconicState
    return Eventually([&] { return !Viewable(w); });
  }

  // Asks the manager to bring the window up and give it the keyboard, as a click on it does, and waits until it
  // has the input focus.
  bool Activate(xcb_window_t w) {
    Send(w, Atom("_NET_ACTIVE_WINDOW"), {2u, 0u, 0u, 0u, 0u});
    return Eventually([&] {
      xcb_get_input_focus_reply_t* f = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
      const bool focused = f && f->focus == w;
      std::free(f);
      return focused;
    });
  }

  // Mapped, with every parent: on the screen.
  [[nodiscard]] bool Viewable(xcb_window_t w) {
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return viewable;
  }

  [[nodiscard]] bool HasState(xcb_window_t w, const char* state) {
    for (xcb_atom_t a : Property<xcb_atom_t>(w, Atom("_NET_WM_STATE"), XCB_ATOM_ATOM))
      if (a == Atom(state)) return true;
    return false;
  }

  // Asks the manager to close the window, as its close button does.
  void Close(xcb_window_t w) { Send(w, Atom("_NET_CLOSE_WINDOW"), {0u, 2u, 0u, 0u, 0u}); }

  // The window's own size (without the frame).
  [[nodiscard]] std::pair<int, int> Size(xcb_window_t w) {
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
    const std::pair<int, int> size = g ? std::pair<int, int>{g->width, g->height} : std::pair<int, int>{0, 0};
    std::free(g);
    return size;
  }

  // Presses and releases the key of a keysym in the window, as a program sending it events does; state holds the
  // modifiers held (XCB_MOD_MASK_CONTROL and the like).
  void PressKey(xcb_window_t w, std::uint32_t keysym, std::uint16_t state = 0) {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
    if (!map) return;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    xcb_keycode_t code = 0;
    for (int i = 0; i < count * map->keysyms_per_keycode && code == 0; ++i)
      if (syms[i] == keysym) code = static_cast<xcb_keycode_t>(setup->min_keycode + i / map->keysyms_per_keycode);
    std::free(map);
    for (const std::uint8_t type : {std::uint8_t(XCB_KEY_PRESS), std::uint8_t(XCB_KEY_RELEASE)}) {
      xcb_key_press_event_t e{};
      e.response_type = type;
      e.detail = code;
      e.root = root_;
      e.event = w;
      e.state = state;
      e.same_screen = 1;
      xcb_send_event(c_, 1, w, type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                     reinterpret_cast<const char*>(&e));
    }
    xcb_flush(c_);
  }

  // Whether the program has painted the pixel (x, y) of its window: a window area it has not painted yet stays
  // black under Xvfb.
  [[nodiscard]] bool Painted(xcb_window_t w, int x, int y) {
    xcb_get_image_reply_t* r = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 1, 1, ~0u),
        nullptr);
    bool painted = false;
    if (r) {
      const std::uint8_t* data = xcb_get_image_data(r);
      for (int i = 0; i < xcb_get_image_data_length(r) && i < 3; ++i) painted = painted || data[i] != 0;
    }
    std::free(r);
    return painted;
  }

private:
  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::char_traits<char>::length(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return atom;
  }

  template <typename T>
  std::vector<T> Property(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
    xcb_get_property_reply_t* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, property, type, 0, 4096), nullptr);
    std::vector<T> values;
    if (r && r->format == 32) {
      const auto* data = static_cast<const T*>(xcb_get_property_value(r));
      values.assign(data, data + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return values;
  }

  void Send(xcb_window_t w, xcb_atom_t type, std::vector<std::uint32_t> data) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = w;
    e.type = type;
    for (std::size_t i = 0; i < 5 && i < data.size(); ++i) e.data.data32[i] = data[i];
    xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
    xcb_flush(c_);
  }

  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
};

}  // namespace tvtest
