/*
 * Runs the backend's app enumeration, menu reading and path choosing on a blocking pool and turns
 * their results into JSON text for the page. The list commands wait for run_blocking's result and
 * return it, while pick_path_dialog hands its result to await_blocking's callback instead.
 * Failures come in two layers. A job that itself failed is reported through a template naming the
 * command. A backend that reports an error has its text passed through unchanged.
 */
#include "commands/app_commands.hpp"

#include "util/message_template.hpp"

namespace zx {

namespace {

constexpr std::string_view kRunningJobFailed = "读取已运行应用列表失败：{}";
constexpr std::string_view kLaunchableJobFailed = "读取本机应用列表失败：{}";
constexpr std::string_view kMenusJobFailed = "读取应用菜单栏失败：{}";
constexpr std::string_view kPathJobFailed = "文件选择弹窗异常：{}";

}  // namespace

InvocationOutcome list_running_apps(LiveRuntime& runtime, CommandPools& pools) {
  SharedBackend backend = runtime.backend;
  // The backend handle is copied into the job by value, so the job does not refer to `runtime`.
  auto job = pools.run_blocking<std::vector<RunningAppInfo>>(
      [backend] { return backend->enumerate_running_apps(); });
  if (!job) return std::unexpected(fill_message(kRunningJobFailed, job.error()));
  // ordered_json keeps keys in the order they are set, so each item serialises with its keys as
  // written here.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const RunningAppInfo& app : *job) {
    nlohmann::ordered_json item;
    item["app_id"] = app.app_id;
    item["name"] = app.name;
    item["pid"] = app.pid;
    list.push_back(std::move(item));
  }
  return list.dump();
}

InvocationOutcome list_launchable_apps(LiveRuntime& runtime, CommandPools& pools) {
  SharedBackend backend = runtime.backend;
  auto job = pools.run_blocking<std::vector<InstalledApp>>(
      [backend] { return backend->enumerate_launchable_apps(); });
  if (!job) return std::unexpected(fill_message(kLaunchableJobFailed, job.error()));
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const InstalledApp& app : *job) {
    nlohmann::ordered_json item;
    item["name"] = app.name;
    item["path"] = app.path;
    item["source"] = app.source;
    list.push_back(std::move(item));
  }
  return list.dump();
}

InvocationOutcome list_app_menus(LiveRuntime& runtime, CommandPools& pools, const nlohmann::json& args) {
  SharedBackend backend = runtime.backend;
  // at() throws when "application" is absent, and get() throws when it is not a string; both
  // happen before any job starts.
  const std::string application = args.at("application").get<std::string>();
  auto job = pools.run_blocking<BackendResult<std::vector<AppMenuEntry>>>(
      [backend, application] { return backend->read_app_menus(application); });
  if (!job) return std::unexpected(fill_message(kMenusJobFailed, job.error()));
  // Here the job ran but the backend refused, and the backend's own text is the answer.
  if (!*job) return std::unexpected(job->error());
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const AppMenuEntry& entry : **job) {
    nlohmann::ordered_json item;
    item["path"] = entry.path;
    item["display"] = entry.display;
    item["shortcut"] = entry.shortcut;
    list.push_back(std::move(item));
  }
  return list.dump();
}

void pick_path_dialog(LiveRuntime& runtime, CommandPools& pools, const nlohmann::json& args,
                      AnswerPath answer) {
  SharedBackend backend = runtime.backend;
  const std::string kind = args.at("kind").get<std::string>();
  pools.await_blocking<BackendResult<std::optional<std::string>>>(
      [backend, kind] { return backend->choose_path(kind); },
      [answer =
           std::move(answer)](std::expected<BackendResult<std::optional<std::string>>, std::string> job) {
        if (!job) return answer(std::unexpected(fill_message(kPathJobFailed, job.error())));
        if (!*job) return answer(std::unexpected(job->error()));
        // A cancelled chooser (no path) answers with the JSON string "" rather than an error.
        answer(nlohmann::json(job->value().value_or(std::string())).dump());
      });
}

}  // namespace zx
