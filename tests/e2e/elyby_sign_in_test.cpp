/*
 * Tests account sign-in with an Ely.by account through the launcher binary: password sign-in and
 * the record it returns, the error text for each kind of failed answer, browser sign-in through a
 * relay that is polled until ready, and refusal of authorization pages on foreign hosts.
 * ScratchDesktop builds a private home whose default https handler is a script that appends each
 * address it receives to a file, so "opening a browser" can be observed. The token constants must
 * never appear in the launcher's output or in the saved accounts file.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <thread>

#include "core/json.h"
#include "net/url.h"
#include "elyby_routes.h"
#include "microsoft_routes.h"
#include "qv_invoke_run.h"
#include "test_internet.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::command;
using test::read_text;
using test::Route;
using test::wait_answers;

// 1 MiB; the oversized test answer is built one byte past this cap.
constexpr std::size_t kCap = 1'048'576;

const char* const kTokens[] = {test::kElybyAccessToken, test::kElybyRefreshToken, test::kRelayPollToken};

void expect_no_token(const std::string& text) {
  for (const char* token : kTokens) EXPECT_EQ(text.find(token), std::string::npos) << token << " in " << text;
}

// A home of its own whose desktop knows one web browser: a script that writes each
// address it is given to opened.txt. The launcher's data folder lies in it too.
class ScratchDesktop {
 public:
  ScratchDesktop() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-elyby-e2e-XXXXXX").string();
    // mkdtemp fills in the XXXXXX part in place, which is why the pattern is a writable string.
    home_ = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(home_ / "data" / "applications");
    std::filesystem::create_directories(home_ / "config");
    std::filesystem::create_directories(home_ / "empty");
    const std::filesystem::path browser = home_ / "browser.sh";
    // The script appends its first argument as one line, so each opened address becomes one line
    // of opened.txt.
    std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " << test::shell_quote(opened_file().string()) << "\n";
    ::chmod(browser.c_str(), 0755);
    // %u makes the desktop entry pass the address as a single argument to the script.
    std::ofstream(home_ / "data" / "applications" / "qv-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\n"
        << "Exec=" << browser.string() << " %u\nMimeType=x-scheme-handler/https;\n";
    std::ofstream(home_ / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=qv-test-browser.desktop\n";
  }
  ~ScratchDesktop() {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  std::string env() const {
    const auto q = [&](const char* sub) { return test::shell_quote((home_ / sub).string()); };
    // The system-wide data and config dirs point at an empty folder, so only this home's handler
    // can be found.
    return fmt::format("HOME={} XDG_DATA_HOME={} XDG_CONFIG_HOME={} XDG_DATA_DIRS={} XDG_CONFIG_DIRS={}",
                       test::shell_quote(home_.string()), q("data"), q("config"), q("empty"), q("empty"));
  }
  std::filesystem::path opened_file() const { return home_ / "opened.txt"; }
  std::filesystem::path data_dir() const { return home_ / "data" / "Ferrowick"; }

  // What the browser was given; the launch runs on after the opener returns.
  std::string opened(std::chrono::milliseconds patience = 10s) const {
    // Polls every 50 ms until the file appears or the patience runs out; with 0ms the loop never
    // sleeps.
    for (auto waited = 0ms; !std::filesystem::exists(opened_file()) && waited < patience; waited += 50ms) {
      std::this_thread::sleep_for(50ms);
    }
    return read_text(opened_file());
  }

  // Runs the steps (one JSON object a line) in one qv-invoke with an in-memory credential store.
  test::InvokeRun run(const test::TestInternet& internet, const std::vector<Json>& steps) const {
    std::vector<std::string> options = test::test_internet_options(internet);
    options.insert(options.end(), {"--credentials", "memory"});
    return test::run_qv_script(QV_INVOKE_PATH, home_ / "steps.jsonl", steps, std::move(options), env());
  }

 private:
  std::filesystem::path home_;
};

std::string all_lines(const test::InvokeRun& run) {
  std::string text;
  for (const Json& line : run.lines) text += line.dump() + "\n";
  return text;
}

TEST(ElybySignIn, PasswordSignInAnswersTheRecordThePageSaves) {
  test::TestInternet internet;
  internet.route(test::kElybyAuthenticateUrl, Route::text(test::elyby_auth_answer().dump()));
  ScratchDesktop desktop;

  const test::InvokeRun run = desktop.run(
      internet, {command("elyby_login", {{"username", "player@ely.by"}, {"password", "correct horse"}}), wait_answers()});
  ASSERT_EQ(run.status, 0) << all_lines(run);
  // The raw record, tokens included, is what the page is expected to save.
  const Json record = run.answers().at(0)["value"];
  EXPECT_EQ(record["type"], "elyby");
  EXPECT_EQ(record["uuid"], test::kElybyProfileId);
  EXPECT_EQ(record["access_token"], test::kElybyAccessToken);

  // The page saves the record as answered, then lists the accounts.
  const test::InvokeRun saved =
      desktop.run(internet, {command("save_account", {{"account", record}}), wait_answers(), command("list_accounts")});
  ASSERT_EQ(saved.status, 0) << all_lines(saved);
  // list_accounts returns the saved record without its access and refresh tokens.
  Json listed = record;
  listed.erase("access_token");
  listed.erase("refresh_token");
  EXPECT_EQ(saved.answers().at(1)["value"], Json::array({listed}));
  // The tokens must stay out of the file on disk as well.
  expect_no_token(read_text(desktop.data_dir() / "accounts.json"));
}

TEST(ElybySignIn, PasswordSignInFailuresGiveTheirTexts) {
  const struct {
    const char* what;
    Route route;
    std::string error;
  } cases[] = {
      {"wrong password",
       test::elyby_refusal("Invalid credentials. Invalid nickname or password."),
       "Auth error: Invalid credentials. Invalid nickname or password."},
      {"two-factor required",
       test::elyby_refusal("Account protected with two factor auth."),
       "Auth error: Account protected with two factor auth."},
      {"a redirect", Route::redirect("https://ely.by/login", 301), "Auth error: Неверный логин или пароль"},
      {"an answer over the cap", Route::text(test::json_object_of_size(R"("accessToken":"t")", kCap + 1)),
       "Auth error: Ely.by response is too large"},
  };
  test::TestInternet internet;
  ScratchDesktop desktop;
  for (const auto& c : cases) {
    internet.route(test::kElybyAuthenticateUrl, c.route);
    const test::InvokeRun run =
        desktop.run(internet, {command("elyby_login", {{"username", "player"}, {"password", "wrong"}})});
    EXPECT_EQ(run.status, 1) << c.what;
    ASSERT_EQ(run.answers().size(), 1u) << c.what;
    EXPECT_EQ(run.answers()[0]["error"], c.error) << c.what;
  }
  EXPECT_EQ(internet.request_count("ely.by", "/login"), 0u);
  // No failed sign-in may create the accounts file.
  EXPECT_FALSE(std::filesystem::exists(desktop.data_dir() / "accounts.json"));
}

TEST(ElybySignIn, BrowserSignInOpensThePageWaitsForThePlayerAndStoresTheAccount) {
  test::TestInternet internet;
  test::route_elyby_browser_sign_in(internet);
  // Two "not ready" answers are queued ahead of the relay's final answer, so polling has to go on
  // through them; that makes the three status requests checked at the end.
  internet.queue(test::relay_status_url(), Route::text("{}", 202));
  internet.queue(test::relay_status_url(), Route::text("{}", 202));
  ScratchDesktop desktop;

  const test::InvokeRun run = desktop.run(internet, {command("elyby_browser_login"), wait_answers(), command("list_accounts")});
  ASSERT_EQ(run.status, 0) << all_lines(run);
  const auto answers = run.answers();
  ASSERT_EQ(answers.size(), 2u);
  // The answer carries only the name and uuid, never the tokens.
  EXPECT_EQ(answers[0]["value"].dump(),
            Json({{"username", test::kElybyName}, {"uuid", test::kElybyProfileId}}).dump());
  ASSERT_EQ(answers[1]["value"].size(), 1u);
  EXPECT_EQ(answers[1]["value"][0]["uuid"], test::kElybyProfileId);
  expect_no_token(all_lines(run));
  expect_no_token(read_text(desktop.data_dir() / "accounts.json"));

  // Exactly one address is opened, and it is the authorization page.
  EXPECT_EQ(desktop.opened(), std::string(test::kAuthorizationUrl) + "\n");
  const auto status = net::Url::parse(test::relay_status_url());
  EXPECT_EQ(internet.request_count(status->host(), status->path()), 3u);
}

TEST(ElybySignIn, BrowserSignInWithAForeignPageOpensNothing) {
  test::TestInternet internet;
  test::route_elyby_browser_sign_in(internet);
  // The second is the account service's page to curl, but evil.example's to a browser.
  for (const char* page : {"https://account.ely.by.evil.example/oauth2/v1?state=s",
                           "https://evil.example\\@account.ely.by/oauth2/v1?state=s"}) {
    Json started = test::started_session_answer();
    started["authorization_url"] = page;
    internet.route(test::relay_start_url(), Route::text(started.dump()));
    // A fresh desktop for each page, so opened.txt starts out absent.
    ScratchDesktop desktop;

    const test::InvokeRun run = desktop.run(internet, {command("elyby_browser_login")});
    EXPECT_EQ(run.status, 1) << page;
    ASSERT_EQ(run.answers().size(), 1u) << page;
    EXPECT_EQ(run.answers()[0]["error"], "Auth error: Сервис вернул некорректную сессию Ely.by") << page;
    // The answer has already arrived, so there is no need to wait before checking that nothing was
    // opened.
    EXPECT_EQ(desktop.opened(0ms), "") << page;
  }
}

}  // namespace
}  // namespace qv
