/*
 * Builds the engine's state at start-up, re-reads the chat-focus settings on request, keeps the
 * bounded event log, and supplies the inert hooks a new state starts with. load_engine_state takes
 * the library, the chat-focus text and both revisions from one load_config_state call. A failed
 * library read becomes an empty library plus a load error, and the original file is left alone.
 * reload_chat_focus_file re-reads only the chat-focus file. It takes the revision and the text
 * inside one read-lock window, so the revision describes the text it was read with. The inert
 * hooks change nothing except the voice take's fields.
 */
#include "engine/engine_state.hpp"

#include "base/file_read.hpp"
#include "engine/engine_messages.hpp"
#include "store/atomic_file.hpp"
#include "store/config_files.hpp"
#include "store/config_load.hpp"
#include "store/config_lock.hpp"
#include "store/revision.hpp"

namespace zx {
namespace {

// Accepts every action and reports success (true) without doing anything.
class InertActions final : public ActionExecutor {
 public:
  bool perform_action_with_toast(EngineState&, std::string_view, const Action&, std::uint64_t,
                                 const PlatformBackend&, UiNotifications&) override {
    return true;
  }
};

// Leaves voice capture Unchanged for every overlay button, whether pressed or released.
class InertDispatch final : public KeyDispatch {
 public:
  VoiceCapture dispatch_overlay_button(EngineState&, std::string_view, bool, std::uint64_t,
                                       const PlatformBackend&, UiNotifications&) override {
    return VoiceCapture::Unchanged;
  }
};

// Leaves voice capture Unchanged for every voice event.
class InertVoiceEvents final : public VoiceEventHandler {
 public:
  VoiceCapture handle_voice_event(EngineState&, const std::optional<std::string>&, const SourceEvent&,
                                  std::uint64_t, const PlatformBackend&, UiNotifications&) override {
    return VoiceCapture::Unchanged;
  }
};

}  // namespace

void EventLog::append(EngineLogRecord record) {
  // At kEventLogCapacity (128) records, the oldest is popped before the push, so the log never
  // grows past 128.
  if (records_.size() >= kEventLogCapacity) records_.pop_front();
  records_.push_back(std::move(record));
}

// Scans from newest to oldest, so the first record carrying take counters wins. The pointer refers
// into the log, and it dangles once a later append pops that record.
const EngineLogRecord* EventLog::last_take_record() const {
  for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
    if (it->take) return &*it;
  }
  return nullptr;
}

SourceStatus default_summary_status() {
  SourceStatus status;
  status.source_id = "waiting";
  status.transport = SourceTransport::OsHid;
  status.keys =
      Readiness::unavailable(StatusCode::WaitingForDevice, std::string(engine_msg::kWaitingForDeviceHint));
  status.voice = Readiness::not_applicable();
  status.exclusive_keys = false;
  return status;
}

// A take that is not running but has left Idle still counts as under way. The take is reset to its
// defaults with only stream_open carried across. A VoiceStopped output is produced only when
// something was under way.
VoiceStopResult InertVoiceTake::stop_voice_take(EngineState& engine, const PlatformBackend&) {
  const bool was_running = engine.voice.running() || engine.voice.take_state != TakeState::Idle;
  const bool stream_open = engine.voice.stream_open;
  engine.voice = VoiceTake{};
  engine.voice.stream_open = stream_open;
  VoiceStopResult result;
  result.stopped = was_running;
  if (was_running) result.outputs.push_back(VoiceStopped{});
  return result;
}

EngineHooks EngineHooks::inert() {
  // The last two hook slots stay null; the other four are the inert implementations above.
  return EngineHooks{std::make_shared<InertActions>(),
                     std::make_shared<InertDispatch>(),
                     std::make_shared<InertVoiceEvents>(),
                     std::make_shared<InertVoiceTake>(),
                     nullptr,
                     nullptr};
}

EngineState load_engine_state(const std::filesystem::path& config_dir) {
  EngineState engine;
  engine.config_dir = config_dir;
  LoadedConfig loaded = load_config_state(config_dir);
  // loaded.library is an expected: a value means the read and parse succeeded, an error carries
  // the reason shown in the message.
  if (loaded.library) {
    engine.library = std::move(*loaded.library);
  } else {
    // The file stays untouched; the engine maps with nothing and refuses to overwrite it.
    engine.library_load_error =
        engine_msg::fill_message(engine_msg::kLibraryReadFailed, {loaded.library.error().display()});
    engine.library = RemoteLibrary{};
  }
  // Both revisions are stored even when the library read failed.
  engine.revisions.remotes = std::move(loaded.library_revision);
  engine.revisions.chat_focus = std::move(loaded.chat_revision);
  // Three cases: the outer expected failed gives a read error; an empty inner optional means the
  // file is absent; otherwise the text is parsed.
  LoadedChatFocus chat =
      !loaded.chat_focus_text
          ? load_chat_focus_file(ChatFocusFileReadError{loaded.chat_focus_text.error().display()})
      : *loaded.chat_focus_text ? load_chat_focus_file(ChatFocusFileText{std::move(**loaded.chat_focus_text)})
                                : load_chat_focus_file(ChatFocusFileAbsent{});
  engine.chat_focus = std::move(chat.config);
  engine.chat_focus_load_error = std::move(chat.error);
  return engine;
}

namespace {

// A revision paired with the load outcome. The revision is empty whenever the read failed.
struct ReadChatFocus {
  std::string revision;
  LoadedChatFocus loaded;
};

// A failure at any of the lock, revision or read steps yields an empty revision and a read-error
// outcome. Reads are capped at kMaxConfigBytes.
ReadChatFocus read_chat_focus_locked(const std::filesystem::path& config_dir) {
  auto read_error = [](const ConfigStoreError& error) {
    return ReadChatFocus{{}, load_chat_focus_file(ChatFocusFileReadError{error.display()})};
  };
  auto lock = acquire_read_lock(config_dir);
  if (!lock) return read_error(lock.error());
  auto revision = chat_focus_revision(config_dir);
  if (!revision) return read_error(revision.error());
  auto text = read_file_if_exists(config_dir / kChatFocusFile, kMaxConfigBytes);
  // The lock is released before parsing, so only the revision query and the file read happen under
  // it.
  lock->release();
  if (!text) return read_error(text.error());
  if (!*text) return ReadChatFocus{std::move(*revision), load_chat_focus_file(ChatFocusFileAbsent{})};
  return ReadChatFocus{std::move(*revision), load_chat_focus_file(ChatFocusFileText{std::move(**text)})};
}

}  // namespace

std::expected<void, std::string> reload_chat_focus_file(EngineState& engine) {
  // With no config directory there is nothing to lock, so the file is treated as absent with
  // kMissingRevision.
  ReadChatFocus read =
      path_exists(engine.config_dir)
          ? read_chat_focus_locked(engine.config_dir)
          : ReadChatFocus{std::string(kMissingRevision), load_chat_focus_file(ChatFocusFileAbsent{})};
  // On failure, the settings in force and their revision stay as they were; only the load error is
  // replaced.
  if (read.loaded.error) {
    engine.chat_focus_load_error = read.loaded.error;
    return std::unexpected(std::move(*read.loaded.error));
  }
  engine.chat_focus = std::move(read.loaded.config);
  engine.revisions.chat_focus = std::move(read.revision);
  engine.chat_focus_load_error.reset();
  return {};
}

}  // namespace zx
