// The GTK shell on a real (virtual) X display: the page is drawn, the bridge carries a click to the
// native side and an event back, the HUD sits where placement put it and lets clicks through, a close
// request can be refused, and the tray icon shows in a system tray, its menu reaching the handler. Run under
//   xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "engine/hud_snapshot.hpp"
#include "gtk/gtk_shell.hpp"
#include "hud/hud_window.hpp"
#include "process/process_runner.hpp"
#include "shell/app_context.hpp"
#include "x11_close_request.hpp"

namespace zx {

// The minimal page's table, packed for this test.
EmbeddedAssetTable page_asset_table();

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
  AppContext context = build_app_context();
  for (WindowDeclaration& window : context.windows) {
    if (window.label == "main") {
      window.title = kMainTitle;
      window.size = LogicalSize{800, 600};
    } else {
      window.title = kHudTitle;
    }
  }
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
    GtkShell shell(page_asset_table());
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

// What the test's drag source offers: one file whose name needs escaping in a URI.
void offer_dragged_file(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint) {
  gchar* uris[] = {const_cast<gchar*>("file:///tmp/zx%20drag/photo.png"), nullptr};
  gtk_selection_data_set_uris(data, uris);
}

// A file dragged from another window of this process onto the main window: the page hears "hover" and
// then "drop" with the file's path, through `onDragDrop`, not through the command dispatcher.
TEST_F(GtkShellGui, AFileDraggedOntoTheMainWindowReachesThePage) {
  constexpr const char* kSourceTitle = "Zentravox drag source";
  EXPECT_EQ(
      run([&](GtkShell& shell) {
        const Geometry g = main_window_drawn();
        shell.post_to_main([] {
          GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
          gtk_window_set_title(GTK_WINDOW(window), kSourceTitle);
          gtk_window_set_default_size(GTK_WINDOW(window), 240, 160);
          gtk_window_move(GTK_WINDOW(window), 1100, 600);
          GtkWidget* area = gtk_event_box_new();
          gtk_container_add(GTK_CONTAINER(window), area);
          GtkTargetEntry target{const_cast<char*>("text/uri-list"), 0, 0};
          gtk_drag_source_set(area, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
          g_signal_connect(area, "drag-data-get", G_CALLBACK(offer_dragged_file), nullptr);
          gtk_widget_show_all(window);
        });
        std::optional<std::string> source;
        ASSERT_TRUE(wait_until([&] { return (source = visible_window(kSourceTitle)).has_value(); }));
        xdotool({"windowmove", "--sync", *source, "1100", "600"});
        const auto s = geometry(*source);
        ASSERT_TRUE(s);
        xdotool({"mousemove", "--sync", std::to_string(s->x + 120), std::to_string(s->y + 80)});
        xdotool({"mousedown", "1"});
        // Small steps first (past the drag threshold), then over to the main window and around in it.
        for (int step = 1; step <= 6; ++step) {
          xdotool({"mousemove", "--sync", std::to_string(s->x + 120 - step * 8), std::to_string(s->y + 80)});
          std::this_thread::sleep_for(50ms);
        }
        for (int step = 0; step <= 10; ++step) {
          const int x = g.x + 300 + step * 10;
          const int y = g.y + 300 + step * 5;
          xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
          std::this_thread::sleep_for(80ms);
        }
        EXPECT_TRUE(wait_until([&] { return calls.count("drag_seen") >= 1; }, 10s));
        xdotool({"mouseup", "1"});
        ASSERT_TRUE(wait_until([&] {
          std::lock_guard lock(calls.mutex);
          return std::ranges::any_of(calls.calls, [](const auto& c) {
            return c.first == "drag_seen" && c.second.value("type", "") == "drop";
          });
        }));
        std::lock_guard lock(calls.mutex);
        std::vector<nlohmann::json> seen;
        for (const auto& [name, args] : calls.calls) {
          if (name == "drag_seen") seen.push_back(args);
        }
        ASSERT_GE(seen.size(), 2U);
        EXPECT_EQ(seen.front(), (nlohmann::json{{"type", "hover"}}));
        EXPECT_EQ(seen.back(), (nlohmann::json{{"type", "drop"}, {"paths", {"/tmp/zx drag/photo.png"}}}));
      }),
      0);
}

// A TCP listener on 127.0.0.1 counting the connections the page opens (a WebSocket starts with one).
class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 100) == 1) {
          const int client = ::accept(fd_, nullptr, nullptr);
          if (client >= 0) {
            ++accepted_;
            ::close(client);
          }
        }
      }
    });
  }
  ~LoopbackListener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int port() const { return port_; }
  int accepted() const { return accepted_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

std::string theme_variant(const std::string& window) {
  return run_tool("/usr/bin/xprop", {"-id", window, "_GTK_THEME_VARIANT"});
}

// The page sets its window's theme through the bridge, answered by the shell itself; the page policy lets
// a WebSocket reach 127.0.0.1 and refuses "localhost".
TEST_F(GtkShellGui, ThePageSetsTheWindowThemeAndThePolicyAllowsOnly127001) {
  EXPECT_EQ(
      run([&](GtkShell& shell) {
        main_window_drawn();
        const std::string main_id = *visible_window(kMainTitle);
        (void)shell.emit("zentravox://probe", R"({"theme":"dark"})");
        EXPECT_TRUE(wait_until([&] { return theme_variant(main_id).find("\"dark\"") != std::string::npos; }))
            << theme_variant(main_id);
        (void)shell.emit("zentravox://probe", R"({"theme":"light"})");
        EXPECT_TRUE(
            wait_until([&] { return theme_variant(main_id).find("\"light\"") != std::string::npos; }));
        (void)shell.emit("zentravox://probe", R"({"theme":"blue"})");
        (void)shell.emit("zentravox://probe", R"({"theme":null})");
        EXPECT_TRUE(wait_until([&] { return theme_variant(main_id).find("not found") != std::string::npos; }))
            << theme_variant(main_id);
        EXPECT_EQ(calls.count("set_window_theme"), 0U);

        LoopbackListener listener;
        const std::string port = std::to_string(listener.port());
        (void)shell.emit("zentravox://probe", R"({"socket":"ws://127.0.0.1:)" + port + R"("})");
        EXPECT_TRUE(wait_until([&] { return listener.accepted() == 1; }));
        (void)shell.emit("zentravox://probe", R"({"socket":"ws://localhost:)" + port + R"("})");
        EXPECT_TRUE(wait_until([&] { return calls.count("probe_result") >= 1; }));
        std::this_thread::sleep_for(2s);
        EXPECT_EQ(listener.accepted(), 1);
        // WebKit refuses the socket at once (a SecurityError) and may report the violation as well.
        std::lock_guard lock(calls.mutex);
        std::vector<std::string> results;
        for (const auto& [name, args] : calls.calls) {
          if (name == "probe_result") results.push_back(args.dump());
        }
        EXPECT_TRUE(std::ranges::all_of(results, [](const std::string& r) {
          return r.find("SecurityError") != std::string::npos ||
                 r.find("\"connect-src\"") != std::string::npos;
        })) << testing::PrintToString(results);
      }),
      0);
}

// A HOME of its own for one test, with no user-dirs settings, so downloads go to its "Downloads".
class ScratchHome {
 public:
  ScratchHome()
      : dir_(std::filesystem::temp_directory_path() / ("zx-gui-home-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    if (const char* home = std::getenv("HOME")) old_home_ = home;
    if (const char* config = std::getenv("XDG_CONFIG_HOME")) old_config_ = config;
    ::setenv("HOME", dir_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / ".config").c_str(), 1);
  }
  ~ScratchHome() {
    restore("HOME", old_home_);
    restore("XDG_CONFIG_HOME", old_config_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ScratchHome(const ScratchHome&) = delete;
  ScratchHome& operator=(const ScratchHome&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

 private:
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::filesystem::path dir_;
  std::optional<std::string> old_home_;
  std::optional<std::string> old_config_;
};

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> entries(const std::filesystem::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    names.insert(entry.path().filename());
  return names;
}

TEST_F(GtkShellGui, DownloadsOfThePageLandInTheDownloadFolderBesideEachOther) {
  ScratchHome home;
  const auto downloads = home.dir() / "Downloads";
  EXPECT_EQ(run([&](GtkShell& shell) {
              main_window_drawn();
              (void)shell.emit("zentravox://probe",
                               R"({"download":{"name":"备份.json","text":"{\"a\":1}"}})");
              ASSERT_TRUE(wait_until([&] { return file_text(downloads / "备份.json") == R"({"a":1})"; }))
                  << testing::PrintToString(entries(downloads));
              (void)shell.emit("zentravox://probe", R"({"download":{"name":"备份.json","text":"second"}})");
              ASSERT_TRUE(wait_until([&] { return file_text(downloads / "备份 (1).json") == "second"; }))
                  << testing::PrintToString(entries(downloads));
              EXPECT_EQ(file_text(downloads / "备份.json"), R"({"a":1})");
              (void)shell.emit("zentravox://probe", R"({"download":{"name":"../x.json","text":"inside"}})");
              ASSERT_TRUE(wait_until([&] { return file_text(downloads / "x.json") == "inside"; }))
                  << testing::PrintToString(entries(downloads));
              EXPECT_FALSE(std::filesystem::exists(home.dir() / "x.json"));
              // A link elsewhere, even one marked for download, opens and saves nothing.
              (void)shell.emit("zentravox://probe", R"({"link":"https://example.invalid/elsewhere.json"})");
              std::this_thread::sleep_for(2s);
              EXPECT_EQ(entries(downloads), (std::set<std::string>{"备份.json", "备份 (1).json", "x.json"}));
              EXPECT_TRUE(visible_window(kMainTitle).has_value());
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
