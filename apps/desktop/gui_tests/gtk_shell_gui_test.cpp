// The GTK shell on a real (virtual) X display: the page is drawn, the bridge carries a click to the
// native side and an event back, the HUD sits where placement put it and lets clicks through, a close
// request can be refused, and the tray icon shows in a system tray, its menu reaching the handler. Run under
//   xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "engine/hud_snapshot.hpp"
#include "gtk/gtk_shell.hpp"
#include "hud/hud_window.hpp"
#include "process/process_runner.hpp"
#include "shell/app_context.hpp"
#include "x11_close_request.hpp"

namespace zx {
namespace {

using namespace std::chrono_literals;

constexpr const char* kMainTitle = "Zentravox GUI test";
constexpr const char* kHudTitle = "Zentravox HUD test";

std::string run_tool(const std::string& path, const std::vector<std::string>& args) {
  auto out = run_process(path, args);
  return out ? out->stdout_bytes : std::string();
}

std::string xdotool(const std::vector<std::string>& args) {
  return run_tool("/usr/bin/xdotool", args);
}

template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds timeout = 20s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return pred();
}

std::optional<std::string> visible_window(const std::string& title) {
  const std::string ids = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
  if (ids.empty()) return std::nullopt;
  return ids.substr(0, ids.find('\n'));
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

std::optional<Geometry> geometry(const std::string& window) {
  const std::string text = xdotool({"getwindowgeometry", window});
  Geometry g;
  const auto position = text.find("Position: ");
  const auto size = text.find("Geometry: ");
  if (position == std::string::npos || size == std::string::npos) return std::nullopt;
  if (std::sscanf(text.c_str() + position, "Position: %d,%d", &g.x, &g.y) != 2) return std::nullopt;
  if (std::sscanf(text.c_str() + size, "Geometry: %dx%d", &g.width, &g.height) != 2) return std::nullopt;
  return g;
}

// Every "#RRGGBB" of ImageMagick's text output.
std::vector<std::string> colours_of(const std::string& text) {
  std::vector<std::string> out;
  for (auto at = text.find('#'); at != std::string::npos; at = text.find('#', at + 1)) {
    const std::string hex = text.substr(at + 1, 6);
    if (hex.size() == 6 && hex.find_first_not_of("0123456789ABCDEF") == std::string::npos) out.push_back(hex);
  }
  return out;
}

// The pixels of a screen rectangle in ImageMagick's text form. "-depth 8" keeps each colour at "#RRGGBB":
// the root window can come back as 16 bits per channel ("#RRRRGGGGBBBB").
std::string screen_text(int x, int y, int width, int height) {
  return run_tool("/usr/bin/import", {"-silent", "-window", "root", "-crop",
                                      std::to_string(width) + "x" + std::to_string(height) + "+" +
                                          std::to_string(x) + "+" + std::to_string(y),
                                      "-depth", "8", "txt:-"});
}

// The colour of one screen pixel as "RRGGBB".
std::string pixel(int x, int y) {
  const auto colours = colours_of(screen_text(x, y, 1, 1));
  return colours.empty() ? std::string() : colours.front();
}

// Within a few steps per channel: the virtual display's colours are not always exact.
bool near_colour(const std::string& rrggbb, unsigned expected) {
  if (rrggbb.size() != 6) return false;
  const unsigned value = std::stoul(rrggbb, nullptr, 16);
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>((value >> shift) & 0xff);
    const int b = static_cast<int>((expected >> shift) & 0xff);
    if (std::abs(a - b) > 4) return false;
  }
  return true;
}

// Whether any pixel of the rectangle has this colour.
bool has_colour(int x, int y, int width, int height, unsigned rgb) {
  return std::ranges::any_of(colours_of(screen_text(x, y, width, height)),
                             [&](const std::string& c) { return near_colour(c, rgb); });
}

void click_at(int x, int y) {
  xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
  xdotool({"click", "1"});
}

// The program's own window declarations, with titles the test finds the windows by and a main window that
// fits the virtual screen beside the others.
AppContext test_context() {
  AppContext context = build_app_context({});
  for (WindowDeclaration& window : context.windows) {
    if (window.label == "main") {
      window.title = kMainTitle;
      window.size = LogicalSize{800, 600};
    } else {
      window.title = kHudTitle;
    }
  }
  context.content_security_policy = "default-src 'self'; style-src 'self' 'unsafe-inline'";
  context.version = "9.9.9";
  return context;
}

constexpr const char* kLibrary =
    R"({"version":1,"remotes":[{"id":"r","name":"<b>R</b>","profiles":[{"id":"p","name":"Day"}],)"
    R"("active_profile_id":"p"}],"active":"r","settings":{}})";

// Records the page's invocations and answers the two the page uses.
struct PageCalls {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, nlohmann::json>> calls;

  std::size_t count(const std::string& name) {
    std::lock_guard lock(mutex);
    return std::ranges::count_if(calls, [&](const auto& c) { return c.first == name; });
  }
};

class GtkShellGui : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!GtkShell::display_available()) GTEST_SKIP() << "no X display (run under xvfb-run)";
  }

  // Runs the shell on this thread; `script` runs beside it and the shell exits when it returns.
  int run(const std::function<void(GtkShell&)>& script, ShellHandlers handlers = {}) {
    GtkShell shell;
    if (!handlers.on_invocation) {
      handlers.on_invocation = [this](Shell& s, Invocation invocation) {
        {
          std::lock_guard lock(calls.mutex);
          const auto* args = std::get_if<nlohmann::json>(&invocation.arguments());
          calls.calls.emplace_back(invocation.name(), args ? *args : nlohmann::json());
        }
        calls.changed.notify_all();
        if (invocation.name() == "load_library") {
          invocation.resolve(std::string(kLibrary));
          return true;
        }
        if (invocation.name() == "set_voice_hud_enabled") {
          invocation.resolve(std::string("null"));
          (void)s.emit("zentravox://event", R"({"type":"library_changed"})");
          return true;
        }
        return false;
      };
    }
    std::thread driver;
    handlers.setup = [&](Shell&) {
      driver = std::thread([&] {
        script(shell);
        shell.request_exit(0);
      });
    };
    const int status = shell.run(test_context(), std::move(handlers));
    driver.join();
    return status;
  }

  // The main window once its page has drawn its background.
  Geometry main_window_drawn() {
    std::optional<std::string> id;
    EXPECT_TRUE(wait_until([&] { return (id = visible_window(kMainTitle)).has_value(); }));
    if (!id) return {};
    const auto g = geometry(*id);
    EXPECT_TRUE(g);
    if (!g) return {};
    EXPECT_TRUE(wait_until([&] { return near_colour(pixel(g->x + 8, g->y + 8), 0xF5F5F7); }))
        << pixel(g->x + 8, g->y + 8);
    EXPECT_TRUE(wait_until([&] { return calls.count("load_library") >= 1; }));
    if (const char* shot = std::getenv("ZX_GUI_SCREENSHOT"))
      run_tool("/usr/bin/import", {"-window", "root", shot});
    return *g;
  }

  PageCalls calls;
};

TEST_F(GtkShellGui, PageIsDrawnAndTheBridgeCarriesAClickAndAnEventBack) {
  EXPECT_EQ(run([&](GtkShell&) {
              const Geometry g = main_window_drawn();
              click_at(g.x + 24 + 140, g.y + 180 + 32);
              ASSERT_TRUE(wait_until([&] { return calls.count("set_voice_hud_enabled") == 1; }));
              {
                std::lock_guard lock(calls.mutex);
                const auto it = std::ranges::find(calls.calls, std::string("set_voice_hud_enabled"),
                                                  &std::pair<std::string, nlohmann::json>::first);
                EXPECT_EQ(it->second, (nlohmann::json{{"enabled", false}}));
              }
              // The page reloads the library when "library_changed" reaches it.
              EXPECT_TRUE(wait_until([&] { return calls.count("load_library") >= 2; }));
            }),
            0);
}

TEST_F(GtkShellGui, HudSitsWherePlacementSaysAndLetsClicksThrough) {
  EXPECT_EQ(run([&](GtkShell& shell) {
              const Geometry g = main_window_drawn();
              // A toast is centred in the 1440 × 900 work area: (490, 405), 460 × 90. Move the main window
              // so that its button lies under it.
              const std::string main_id = *visible_window(kMainTitle);
              xdotool({"windowmove", "--sync", main_id, "476", "235"});
              ASSERT_TRUE(wait_until([&] { return geometry(main_id)->x == 476; }));
              apply_hud_change(shell, HudSnapshot{ToastOverlay{}});
              std::optional<std::string> hud;
              ASSERT_TRUE(wait_until([&] { return (hud = visible_window(kHudTitle)).has_value(); }));
              EXPECT_TRUE(wait_until([&] {
                const auto h = geometry(*hud);
                return h && h->x == 490 && h->y == 405 && h->width == 460 && h->height == 90;
              }));
              click_at(600, 440);  // on the HUD, above the button
              EXPECT_TRUE(wait_until([&] { return calls.count("set_voice_hud_enabled") == 1; }));
              (void)g;
            }),
            0);
}

TEST_F(GtkShellGui, CloseRequestCanBeRefusedAndTheWindowHidden) {
  ShellHandlers handlers;
  handlers.on_window_event = [](Shell& shell, WindowEvent& event) {
    if (event.label == "main" && event.kind == WindowEventKind::CloseRequested) {
      event.prevent_close = true;
      (void)shell.hide_window("main");
    }
  };
  EXPECT_EQ(run(
                [&](GtkShell& shell) {
                  main_window_drawn();
                  ASSERT_TRUE(send_close_request(*visible_window(kMainTitle)));
                  EXPECT_TRUE(wait_until([&] { return !visible_window(kMainTitle); }));
                  EXPECT_TRUE(shell.has_window("main"));
                  (void)shell.show_window("main");
                  EXPECT_TRUE(wait_until([&] { return visible_window(kMainTitle).has_value(); }));
                },
                handlers),
            0);
}

TEST_F(GtkShellGui, AWindowCallOnTheMainThreadRunsAfterTheCallsQueuedBeforeIt) {
  EXPECT_EQ(run([&](GtkShell& shell) {
              main_window_drawn();
              std::promise<void> done;
              shell.post_to_main([&] {
                // Queued from another thread first, then asked for on the main thread: the later call wins.
                std::thread([&] { (void)shell.set_window_title("main", "Zentravox order A"); }).join();
                (void)shell.set_window_title("main", "Zentravox order B");
                done.set_value();
              });
              done.get_future().wait();
              std::optional<std::string> a;
              std::optional<std::string> b;
              ASSERT_TRUE(wait_until([&] {
                a = visible_window("Zentravox order A");
                b = visible_window("Zentravox order B");
                return a || b;
              }));
              EXPECT_TRUE(b.has_value());
              EXPECT_FALSE(a.has_value());
            }),
            0);
}

// A system tray of its own for one test: trayer, an XEmbed tray (no StatusNotifierWatcher runs on the test's
// session bus, so the indicator falls back to an XEmbed icon).
class SystemTray {
 public:
  SystemTray()
      : process_(start_process_with_stderr(
            "/usr/bin/trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                                "32", "--transparent", "false"})) {}
  ~SystemTray() {
    if (!process_) return;
    ::kill(process_->pid(), SIGTERM);
    (void)process_->wait();
  }
  SystemTray(const SystemTray&) = delete;
  SystemTray& operator=(const SystemTray&) = delete;

  std::expected<ObservedChild, std::string>& process() { return process_; }

 private:
  std::expected<ObservedChild, std::string> process_;
};

// trayer's panel, the window the icons are embedded in.
std::optional<std::string> tray_window() {
  const std::string ids = xdotool({"search", "--onlyvisible", "--class", "trayer"});
  if (ids.empty()) return std::nullopt;
  return ids.substr(0, ids.find('\n'));
}

// A visible popup menu of this process.
bool popup_menu_shown() {
  std::istringstream ids(
      xdotool({"search", "--onlyvisible", "--pid", std::to_string(::getpid()), "--name", "."}));
  for (std::string id; std::getline(ids, id);) {
    if (run_tool("/usr/bin/xprop", {"-id", id, "_NET_WM_WINDOW_TYPE"})
            .find("_NET_WM_WINDOW_TYPE_POPUP_MENU") != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST_F(GtkShellGui, TrayIconShowsInASystemTrayAndItsMenuDeliversTheQuitItem) {
  SystemTray trayer;
  ASSERT_TRUE(trayer.process()) << trayer.process().error();
  // The status the handler asks for, distinct from the 0 the test's own exit request gives.
  constexpr int kQuitStatus = 5;
  std::mutex mutex;
  std::vector<std::string> items;
  EXPECT_EQ(
      run([&](GtkShell& shell) {
        std::optional<std::string> tray;
        ASSERT_TRUE(wait_until([&] { return (tray = tray_window()).has_value(); }));
        TrayIconSpec spec;
        spec.id = "zentravox-tray";
        spec.tooltip = "Zentravox · Running in background";
        for (const auto& [id, text] : {std::pair{"tray_show", "Open"}, std::pair{"tray_quit", "Quit"}}) {
          MenuEntry item;
          item.id = id;
          item.text = text;
          spec.menu.entries.push_back(item);
        }
        spec.on_menu_event = [&](std::string_view item) {
          {
            std::lock_guard lock(mutex);
            items.emplace_back(item);
          }
          if (item == "tray_quit") shell.request_exit(kQuitStatus);
        };
        ASSERT_TRUE(shell.create_tray(spec));
        // The icon's own colour (the plain disc drawn when the program has no image) appears in the
        // tray.
        std::optional<Geometry> g;
        ASSERT_TRUE(wait_until([&] {
          g = geometry(*tray);
          return g && has_colour(g->x, g->y, std::max(g->width, 1), std::max(g->height, 1), 0x2B6CF0);
        }));
        // A click on the icon opens its menu; "Up" from no selection picks the last item.
        click_at(g->x + g->width / 2, g->y + g->height / 2);
        ASSERT_TRUE(wait_until(popup_menu_shown));
        xdotool({"key", "Up", "Return"});
        ASSERT_TRUE(wait_until([&] {
          std::lock_guard lock(mutex);
          return !items.empty();
        }));
      }),
      kQuitStatus);
  std::lock_guard lock(mutex);
  EXPECT_EQ(items, std::vector<std::string>{"tray_quit"});
}

}  // namespace
}  // namespace zx
