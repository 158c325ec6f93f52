/*
 * Tests load_config_state against scratch configuration directories. The cases cover a missing or
 * empty directory, a saved library with chat focus, the 30,000,000-byte size limit, broken or
 * non-UTF-8 files, an interrupted commit, a read lock that cannot be taken, and the older
 * profiles.json and learned-remotes.json layouts that are converted on load. Each test builds its
 * files in a fresh ScratchDir, calls load_config_state and checks the LoadedConfig fields: library
 * (a value or a ConfigStoreError), library_path, chat_focus_text and the two revisions. The
 * helpers chat_of, snapshot and error_text flatten those fields into strings or file maps, so one
 * EXPECT_EQ can compare them; snapshot also shows that loading wrote nothing.
 */
#include "store/config_load.hpp"
#include "base/errno_text.hpp"

#include "library_fixtures.hpp"
#include "store/config_store.hpp"

#include <pwd.h>
#include <sys/stat.h>

#include <map>

#include <gtest/gtest.h>

namespace zx {
namespace {

using test::ScratchDir;

// The chat-focus text of a load, "<absent>" or "<error>" when there is none.
std::string chat_of(const LoadedConfig& loaded) {
  // chat_focus_text nests two results: the outer one fails on a read error, and the inner optional
  // is empty when the file does not exist. Mapping both to markers lets a plain string comparison
  // cover all three cases.
  if (!loaded.chat_focus_text) return "<error>";
  return loaded.chat_focus_text->value_or("<absent>");
}

// Every file below a directory with its bytes: loading must leave this unchanged.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  // Walks the whole tree, so any pending or journal file left behind by a load would show up as a
  // difference between two snapshots.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      // Keys are paths relative to dir, so two snapshots of the same directory compare equal. A
      // file that cannot be read maps to an empty string instead of aborting the walk.
      files[std::filesystem::relative(entry.path(), dir).string()] =
          test::read_bytes(entry.path()).value_or("");
    }
  }
  files.erase(kCommitLockFile);  // the read lock may create the empty lock file
  return files;
}

// Collapses a load to one string, "<loaded>" on success or else the error's text, for tests that
// check only the message.
std::string error_text(const LoadedConfig& loaded) {
  return loaded.library ? std::string("<loaded>") : loaded.library.error().text;
}

// A config path that does not exist loads as the default RemoteLibrary, with both revisions
// reading "missing". The final check shows the loader created neither the directory nor a lock
// file inside it.
TEST(ConfigLoad, MissingDirectoryIsEmptyAndNothingIsCreated) {
  ScratchDir dir;
  const auto config = dir / "never-created";
  const LoadedConfig loaded = load_config_state(config);
  ASSERT_TRUE(loaded.library);
  EXPECT_EQ(*loaded.library, RemoteLibrary{});
  EXPECT_EQ(loaded.library_path, std::nullopt);
  EXPECT_EQ(chat_of(loaded), "<absent>");
  EXPECT_EQ(loaded.library_revision, "missing");
  EXPECT_EQ(loaded.chat_revision, "missing");
  EXPECT_FALSE(std::filesystem::exists(config));
}

// An existing but empty directory gives the same result, except that the read lock leaves its lock
// file behind, and that file is the only entry listed afterwards.
TEST(ConfigLoad, EmptyDirectoryIsTheEmptyLibrary) {
  ScratchDir dir;
  const LoadedConfig loaded = load_config_state(dir.path());
  ASSERT_TRUE(loaded.library);
  EXPECT_EQ(*loaded.library, RemoteLibrary{});
  EXPECT_EQ(loaded.library_path, std::nullopt);
  EXPECT_EQ(loaded.library_revision, "missing");
  EXPECT_EQ(loaded.chat_revision, "missing");
  EXPECT_EQ(test::list_dir(dir.path()), std::set<std::string>{".zentravox-commit.lock"});
}

// Round trip: a three-remote library with an active id and settings is saved together with
// chat-focus text. It must load back equal, report remotes.json as its path, and return exactly
// the revisions the save returned.
TEST(ConfigLoad, SavedLibraryAndChatFocusLoadBackWithTheirRevisions) {
  ScratchDir dir;
  RemoteLibrary library = test::make_library(3);
  library.active = "r2";
  library.settings = nlohmann::json::parse(R"({"language":"zh","show_voice_hud":true})");
  const auto saved = save_library_and_chat_focus_checked(dir.path(), library, "darwin", "{\"enabled\":false}",
                                                         std::nullopt, std::nullopt);
  ASSERT_TRUE(saved);
  const LoadedConfig loaded = load_config_state(dir.path());
  ASSERT_TRUE(loaded.library) << loaded.library.error().display();
  EXPECT_EQ(*loaded.library, library);
  EXPECT_EQ(loaded.library_path, dir / "remotes.json");
  EXPECT_EQ(loaded.library_revision, saved->library_revision);
  EXPECT_EQ(loaded.chat_revision, saved->chat_revision);
  EXPECT_EQ(chat_of(loaded), "{\"enabled\":false}");

  // A reader that never saves may skip the revisions; the rest of the load is the same.
  const LoadedConfig read_only = load_config_state(dir.path(), Revisions::Skip);
  ASSERT_TRUE(read_only.library);
  EXPECT_EQ(*read_only.library, library);
  EXPECT_EQ(read_only.library_revision, std::nullopt);
  EXPECT_EQ(read_only.chat_revision, std::nullopt);
  EXPECT_EQ(chat_of(read_only), "{\"enabled\":false}");
}

TEST(ConfigLoad, SizeLimitOfRemotesJson) {
  ScratchDir dir;
  RemoteLibrary library = test::make_library(1);
  library.settings["padding"] = "";
  // Serializing once with empty padding gives the base size, so padding by 30,000,000 - base
  // characters makes the file exactly 30,000,000 bytes; the ASSERT_EQ below confirms the
  // arithmetic.
  const std::size_t base = serialize_library(library)->size();
  library.settings["padding"] = std::string(30'000'000 - base, 'x');
  std::string text = *serialize_library(library);
  ASSERT_EQ(text.size(), 30'000'000u);
  test::write_bytes(dir / "remotes.json", text);
  // A file exactly at the limit still loads, and its padding comes back at full length.
  const LoadedConfig exact = load_config_state(dir.path());
  ASSERT_TRUE(exact.library) << exact.library.error().display();
  EXPECT_EQ(exact.library->settings["padding"].get_ref<const std::string&>().size(), 30'000'000 - base);

  text.insert(text.size() - 1, " ");  // 30,000,001 bytes, still valid JSON
  test::write_bytes(dir / "remotes.json", text);
  // One byte over the limit is refused with the size message and no library_path. library_revision
  // is still the SHA-256 of the oversized bytes, so the revision reflects the file on disk even
  // when it was not accepted.
  const LoadedConfig over = load_config_state(dir.path());
  ASSERT_FALSE(over.library);
  EXPECT_EQ(over.library.error(), ConfigStoreError::message("配置文件过大"));
  EXPECT_EQ(over.library_path, std::nullopt);
  EXPECT_EQ(over.library_revision, sha256_hex(text));
}

// A truncated remotes.json yields a Json-kind error. learned-remotes.json is ignored while
// remotes.json exists, and chat-focus.json is returned as raw text without being parsed. The
// snapshot shows that no file was rewritten, removed or added.
TEST(ConfigLoad, BrokenRemotesJsonIsReportedUntouchedAndOlderFilesAreIgnored) {
  ScratchDir dir;
  test::write_bytes(dir / "remotes.json", "{\"version\": 2, \"remotes\": [");
  test::write_bytes(dir / "learned-remotes.json", test::fixture_text("learned_remotes_example.json"));
  test::write_bytes(dir / "chat-focus.json", "not parsed here");
  const auto before = snapshot(dir.path());
  const LoadedConfig loaded = load_config_state(dir.path());
  ASSERT_FALSE(loaded.library);
  EXPECT_EQ(loaded.library.error().kind, ConfigStoreError::Kind::Json);
  // rfind(prefix, 0) returns 0 only when the display text begins with the prefix.
  EXPECT_EQ(loaded.library.error().display().rfind("configuration JSON error: ", 0), 0u);
  EXPECT_EQ(chat_of(loaded), "not parsed here");
  EXPECT_EQ(loaded.library_revision, sha256_hex("{\"version\": 2, \"remotes\": ["));
  EXPECT_EQ(snapshot(dir.path()), before);
}

// A 0xff byte inside a JSON string is reported as an Io-kind error rather than a Json one. The
// chat-focus file, which is otherwise returned unparsed, also fails on invalid UTF-8, yet its
// revision is still the hash of the raw byte.
TEST(ConfigLoad, InvalidUtf8IsAnIoErrorAndChatFocusStillLoads) {
  ScratchDir dir;
  test::write_bytes(dir / "remotes.json", "{\"version\":2,\"remotes\":[],\"settings\":{\"x\":\"\xff\"}}");
  test::write_bytes(dir / "chat-focus.json", "\xfe");
  const LoadedConfig loaded = load_config_state(dir.path());
  ASSERT_FALSE(loaded.library);
  EXPECT_EQ(loaded.library.error().kind, ConfigStoreError::Kind::Io);
  ASSERT_FALSE(loaded.chat_focus_text);
  EXPECT_EQ(loaded.chat_focus_text.error().kind, ConfigStoreError::Kind::Io);
  EXPECT_EQ(loaded.chat_revision, sha256_hex("\xfe"));
}

// A directory in place of chat-focus.json fails to read with EISDIR. The library still loads, and
// chat_revision stays unset because no bytes could be hashed.
TEST(ConfigLoad, UnreadableChatFocusIsAnErrorBesideTheLibrary) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "chat-focus.json");
  const LoadedConfig loaded = load_config_state(dir.path());
  EXPECT_TRUE(loaded.library);
  ASSERT_FALSE(loaded.chat_focus_text);
  EXPECT_EQ(loaded.chat_focus_text.error().text, errno_text(EISDIR));
  EXPECT_EQ(loaded.chat_revision, std::nullopt);
}

// Lays out an interrupted commit: the old committed files, both pending files and the journal. The
// load must replay the commit first, so it returns the two-remote pending library, the new chat
// text and the revision of the new library bytes.
TEST(ConfigLoad, CompletesAnUnfinishedCommitBeforeReading) {
  ScratchDir dir;
  const std::string old_library = *serialize_library(test::make_library(1));
  const std::string new_library = *serialize_library(test::make_library(2));
  test::write_bytes(dir / "remotes.json", old_library);
  test::write_bytes(dir / "chat-focus.json", "old");
  test::write_bytes(dir / kRemotesPendingFile, new_library);
  test::write_bytes(dir / kChatFocusPendingFile, "new");
  test::write_bytes(dir / kCommitJournalFile, kCommitJournalContent);
  const LoadedConfig loaded = load_config_state(dir.path());
  ASSERT_TRUE(loaded.library);
  EXPECT_EQ(loaded.library->remotes.size(), 2u);
  EXPECT_EQ(chat_of(loaded), "new");
  EXPECT_EQ(loaded.library_revision, sha256_hex(new_library));
}

// Each load runs in a forked child. A child running as root first switches to the nobody user,
// because root bypasses the permission check and the 0555 directory would not deny it writes.
TEST(ConfigLoad, ReadLockFailureIsReportedForLibraryAndChatFocus) {
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no unprivileged user";
  ScratchDir dir;
  const auto config = dir / "config";
  std::filesystem::create_directory(config);
  test::write_bytes(config / "remotes.json", *serialize_library(test::make_library(1)));
  ::chmod(config.c_str(), 0555);
  auto load_as_nobody = [&](auto&& check) {
    return test::run_in_fork([&] {
      // Exit code 99 marks a failed user switch. It is distinct from the check's 0 or 1, so a
      // setup failure is not mistaken for a failed check.
      if (::getuid() == 0 && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)) return 99;
      return check(load_config_state(config)) ? 0 : 1;
    });
  };
  // Read-only directory: loads without a lock.
  EXPECT_EQ(load_as_nobody([](const LoadedConfig& loaded) {
              // Without write access the load still succeeds without a lock and still computes a
              // library revision.
              return loaded.library && loaded.library->remotes.size() == 1 &&
                     loaded.library_revision.has_value();
            }),
            0);
  // With a journal that cannot be replayed there: both fields carry the lock's error.
  ::chmod(config.c_str(), 0755);
  // Write permission is restored only long enough to plant a journal. Replaying that journal needs
  // the lock file, which cannot be created once the directory is read-only again.
  test::write_bytes(config / kCommitJournalFile, kCommitJournalContent);
  ::chmod(config.c_str(), 0555);
  EXPECT_EQ(load_as_nobody([](const LoadedConfig& loaded) {
              // Both fields carry the same EACCES message, and both revisions are unset because
              // nothing was read.
              const std::string expected = "无法打开配置锁文件：" + errno_text(EACCES);
              return !loaded.library && loaded.library.error().text == expected && !loaded.chat_focus_text &&
                     loaded.chat_focus_text.error().text == expected && !loaded.library_revision &&
                     !loaded.chat_revision;
            }),
            0);
}

// ---- older documents ------------------------------------------------------------------------------------

TEST(ConfigLoad, LearnedRemotesExampleFromAnOlderRelease) {
  // A learned-remotes.json on its own is converted in memory into one remote with a derived id.
  // That remote is made active and carries the single USB connection, the computer mic source,
  // profile p1 and no voice protocol.
  ScratchDir dir;
  test::write_bytes(dir / "learned-remotes.json", test::fixture_text("learned_remotes_example.json"));
  const auto before = snapshot(dir.path());
  const LoadedConfig loaded = load_config_state(dir.path());
  ASSERT_TRUE(loaded.library) << loaded.library.error().display();
  ASSERT_EQ(loaded.library->remotes.size(), 1u);
  const Remote& remote = loaded.library->remotes[0];
  EXPECT_EQ(remote.id, "migrated-remote-e8fcc04435db7543");
  EXPECT_EQ(remote.name, "客厅");
  EXPECT_EQ(loaded.library->active, remote.id);
  EXPECT_EQ(remote.connections,
            (std::vector<Connection>{{ConnectionTransport::Usb, 0x0416, 0x0602, {}, {}}}));
  EXPECT_EQ(remote.voice.mic_source, MicSource::Computer);  // the receiver's voice was always on
  EXPECT_EQ(remote.active_profile_id, "p1");
  EXPECT_EQ(remote.voice_protocol, std::nullopt);
  // library_path names the file that was actually read, but library_revision is "missing" because
  // remotes.json does not exist.
  EXPECT_EQ(loaded.library_path, dir / "learned-remotes.json");
  EXPECT_EQ(loaded.library_revision, "missing");
  EXPECT_EQ(snapshot(dir.path()), before);  // loading never writes the migrated library back
}

// The version 1 single-receiver profiles.json becomes one remote whose id, name, voice protocol
// and voice settings come from that file. Two of its profiles are kept, in the order checked, and
// the old top-level settings carry over to the library.
TEST(ConfigLoad, ProfilesJsonSingleReceiverForm) {
  ScratchDir dir;
  test::write_bytes(dir / "profiles.json", test::fixture_text("v1_single_receiver.json"));
  const LoadedConfig loaded = load_config_state(dir.path());
  ASSERT_TRUE(loaded.library) << loaded.library.error().display();
  EXPECT_EQ(loaded.library_path, dir / "profiles.json");
  ASSERT_EQ(loaded.library->remotes.size(), 1u);
  const Remote& remote = loaded.library->remotes[0];
  EXPECT_EQ(remote.id, "migrated-usb-0416-0602");
  EXPECT_EQ(remote.name, "遥控器 0416:0602");
  ASSERT_EQ(remote.profiles.size(), 2u);  // the other device's profile is dropped
  EXPECT_EQ(remote.profiles[0].id, "migrated-v02-7e0123bce31c5372");
  EXPECT_EQ(remote.profiles[1].id, "work");
  EXPECT_EQ(remote.active_profile_id, "work");
  EXPECT_EQ(remote.voice_protocol, VoiceProtocol::Usb04160602);
  EXPECT_EQ(remote.voice.mic_source, MicSource::Computer);
  EXPECT_EQ(remote.voice.trigger_keys, (std::vector<std::string>{"cmd", "shift", "d"}));
  EXPECT_EQ(remote.voice.trigger_mode, TriggerMode::Manual);
  EXPECT_EQ(remote.voice.gain_db, 18.0f);
  EXPECT_EQ(remote.voice.output_device, "Speakers");
  EXPECT_EQ(loaded.library->settings, nlohmann::json::parse(R"({"language":"zh","theme":"dark"})"));
  EXPECT_EQ(loaded.library->active, "migrated-usb-0416-0602");

  // The same file loads to the same ids every time.
  const LoadedConfig again = load_config_state(dir.path());
  ASSERT_TRUE(again.library);
  EXPECT_EQ(*again.library, *loaded.library);
}

// Legacy voice values outside the accepted ranges come out usable: the gain is 24 dB, the trigger
// keys fall back to default_trigger_keys(), and the mic source is Computer. The serialize check
// confirms the result passes the same checks a save would apply.
TEST(ConfigLoad, OutOfRangeLegacyVoiceValuesAreBroughtIntoRange) {
  ScratchDir dir;
  test::write_bytes(dir / "profiles.json", test::fixture_text("legacy_voice_out_of_range.json"));
  const LoadedConfig loaded = load_config_state(dir.path());
  ASSERT_TRUE(loaded.library) << loaded.library.error().display();
  const VoiceConfig& voice = loaded.library->remotes.at(0).voice;
  EXPECT_EQ(voice.gain_db, 24.0f);
  EXPECT_EQ(voice.trigger_keys, default_trigger_keys());
  EXPECT_EQ(voice.mic_source, MicSource::Computer);
  // And the converted library can be saved as it is.
  EXPECT_TRUE(serialize_library(*loaded.library, "darwin"));
}

// Two cases for a USB learned-remotes entry placed next to profiles.json. Normally the entry joins
// the receiver remote as its second profile. When that remote already holds 24 profiles, the entry
// instead becomes a remote of its own, keeping the profile's id and taking its name.
TEST(ConfigLoad, ProfilesAndLearnedRemotesMergeIntoTheReceiverRemote) {
  const std::string profiles = R"({"version":1,"profiles":[{"id":"base","name":"基础","buttons":[]}]})";
  const std::string learned_entry =
      R"({"transport":"USB","profile":{"id":"learned","name":"学习","buttons":[{"id":"tv-ok","name":"OK","trigger":"hid:7:40"}]}})";
  {
    ScratchDir dir;
    test::write_bytes(dir / "profiles.json", profiles);
    test::write_bytes(dir / "learned-remotes.json", "{\"remotes\":[" + learned_entry + "]}");
    const LoadedConfig loaded = load_config_state(dir.path());
    ASSERT_TRUE(loaded.library) << loaded.library.error().display();
    ASSERT_EQ(loaded.library->remotes.size(), 1u);
    const Remote& receiver = loaded.library->remotes[0];
    EXPECT_EQ(receiver.id, "migrated-usb-0416-0602");
    ASSERT_EQ(receiver.profiles.size(), 2u);
    // The expected id is computed with derive_migrated_id rather than written out, so the check
    // keeps matching whatever that function produces for this key.
    EXPECT_EQ(receiver.profiles[1].id, derive_migrated_id("migrated-profile", "learned:0:learned"));
    EXPECT_EQ(receiver.profiles[1].name, "学习");
    EXPECT_EQ(loaded.library_path, dir / "profiles.json");
  }
  {
    // A receiver remote that already has 24 profiles gets no 25th: the entry becomes a remote of its own.
    std::string many = R"({"version":1,"profiles":[)";
    // Builds 24 profiles, p0 to p23, with a comma before every entry except the first.
    for (int i = 0; i < 24; ++i)
      many += std::string(i ? "," : "") + R"({"id":"p)" + std::to_string(i) + R"(","buttons":[]})";
    many += "]}";
    ScratchDir dir;
    test::write_bytes(dir / "profiles.json", many);
    test::write_bytes(dir / "learned-remotes.json", "{\"remotes\":[" + learned_entry + "]}");
    const LoadedConfig loaded = load_config_state(dir.path());
    ASSERT_TRUE(loaded.library) << loaded.library.error().display();
    ASSERT_EQ(loaded.library->remotes.size(), 2u);
    EXPECT_EQ(loaded.library->remotes[0].profiles.size(), 24u);
    EXPECT_EQ(loaded.library->remotes[1].profiles.at(0).id, "learned");
    EXPECT_EQ(loaded.library->remotes[1].name, "学习");
  }
}

// Leading and trailing spaces are trimmed before names are compared, including the ideographic
// space after 电视. Repeats of an equal name get " 2" and " 3" suffixes in file order.
TEST(ConfigLoad, MigratedNamesAreTrimmedAndMadeUnique) {
  ScratchDir dir;
  test::write_bytes(dir / "learned-remotes.json", R"({"remotes":[
    {"transport":"bluetooth","profile":{"id":"a","name":"遥控器","vendor":1,"product":1,"buttons":[]}},
    {"transport":"bluetooth","profile":{"id":"b","name":"  遥控器","vendor":1,"product":2,"buttons":[]}},
    {"transport":"bluetooth","profile":{"id":"c","name":" 遥控器 ","vendor":1,"product":3,"buttons":[]}},
    {"transport":"bluetooth","profile":{"id":"d","name":"电视　","vendor":1,"product":4,"buttons":[]}}
  ]})");
  const LoadedConfig loaded = load_config_state(dir.path());
  ASSERT_TRUE(loaded.library) << loaded.library.error().display();
  std::vector<std::string> names;
  for (const Remote& remote : loaded.library->remotes) names.push_back(remote.name);
  EXPECT_EQ(names, (std::vector<std::string>{"遥控器", "遥控器 2", "遥控器 3", "电视"}));
}

// profiles.json is converted before learned-remotes.json, and its error ends the load, so the
// second broken file is never reported. A failed load gives no library_path.
TEST(ConfigLoad, BrokenProfilesJsonStopsBeforeLearnedRemotes) {
  ScratchDir dir;
  test::write_bytes(dir / "profiles.json", "[1, 2]");
  test::write_bytes(dir / "learned-remotes.json", "also broken");
  const LoadedConfig loaded = load_config_state(dir.path());
  EXPECT_EQ(error_text(loaded), "配置必须是对象");
  EXPECT_EQ(loaded.library_path, std::nullopt);
}

// Each case writes only learned-remotes.json and expects a given error kind. The cases are a
// non-object top level, a truncated document, a non-array remotes field, and an active id that
// matches no entry.
TEST(ConfigLoad, LearnedRemotesFileErrors) {
  struct Case {
    std::string text;
    ConfigStoreError::Kind kind;
    std::string expected;  // empty: only the kind is checked
  };
  const std::vector<Case> cases = {
      {"[]", ConfigStoreError::Kind::Message, "开发期遥控器配置已损坏或无法读取"},
      {"{", ConfigStoreError::Kind::Json, ""},
      {R"({"remotes":{}})", ConfigStoreError::Kind::Message, "开发期遥控器配置格式无效"},
      {R"({"remotes":[{"transport":"USB","profile":{"id":"a","buttons":[]}}],"active":"zzz"})",
       ConfigStoreError::Kind::Message, "开发期遥控器 active 标识不存在"},
  };
  // A fresh directory per case keeps one case's files from affecting the next, and streaming the
  // text into each failure identifies which case failed.
  for (const auto& c : cases) {
    ScratchDir dir;
    test::write_bytes(dir / "learned-remotes.json", c.text);
    const LoadedConfig loaded = load_config_state(dir.path());
    ASSERT_FALSE(loaded.library) << c.text;
    EXPECT_EQ(loaded.library.error().kind, c.kind) << c.text;
    if (!c.expected.empty()) {
      EXPECT_EQ(loaded.library.error().text, c.expected) << c.text;
    }
  }
}

// The same limit applies to both older files: valid JSON padded with spaces to 30,000,001 bytes is
// refused with the size message.
TEST(ConfigLoad, OlderFilesOverTheSizeLimitAreRefused) {
  for (const char* name : {"profiles.json", "learned-remotes.json"}) {
    ScratchDir dir;
    std::string text = R"({"version":1,"profiles":[],"remotes":[]})";
    text.append(30'000'001 - text.size(), ' ');
    test::write_bytes(dir / name, text);
    const LoadedConfig loaded = load_config_state(dir.path());
    EXPECT_EQ(error_text(loaded), "配置文件过大") << name;
  }
}

// A version 1 remotes.json keeps its names exactly as written, surrounding spaces included; the
// trimming applied to migrated learned remotes does not happen here.
TEST(ConfigLoad, VersionOneRemotesJsonKeepsItsNames) {
  ScratchDir dir;
  test::write_bytes(dir / "remotes.json", test::fixture_text("v1_development_list.json"));
  const LoadedConfig loaded = load_config_state(dir.path());
  ASSERT_TRUE(loaded.library) << loaded.library.error().display();
  ASSERT_EQ(loaded.library->remotes.size(), 3u);
  EXPECT_EQ(loaded.library->remotes[0].name, "  客厅  ");
  EXPECT_EQ(loaded.library_path, dir / "remotes.json");
}

}  // namespace
}  // namespace zx
