#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <variant>

#include "commands/app_context.h"
#include "commands/dispatch.h"
#include "core/event_sink.h"
#include "shell/delivery_queue.h"

namespace qv::shell {

// The script injected at document start: window.quorvane with invoke() and listen().
std::string_view bridge_script();

// The JSON text a call's promise receives: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
std::string answer_json(const CommandAnswer& answer);

// The page's command message {"command": name, "args": {...}} as name and
// arguments, or the text the call is rejected with.
struct BridgeCall {
  std::string command;
  Json args;
};
std::expected<BridgeCall, std::string> parse_bridge_call(std::string_view message);

// Carries calls from the page to the dispatcher and answers and events back.
// Answers and events from any thread are queued and handed to the page on the
// main loop, in order, consecutive events in one script run.
class Bridge final : public EventSink {
 public:
  void attach(WebKitWebView* view, WebKitUserContentManager* content, AppContext& context);
  void emit(std::string_view name, const Json& payload) override;

 private:
  struct PageEvent {
    std::string name;
    Json payload;
  };
  // The answer is made in the JavaScript context the message came in, which
  // WebKit shares and drops once idle; the shell keeps no engine of its own.
  struct Reply {
    WebKitScriptMessageReply* reply;
    JSCContext* values;
    CommandAnswer answer;
  };
  using Delivery = std::variant<PageEvent, Reply>;

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean flush(gpointer self);
  static gboolean release_memory(gpointer self);
  void push(Delivery delivery);
  void send_events(Json& batch);

  WebKitWebView* view_ = nullptr;
  AppContext* context_ = nullptr;
  DeliveryQueue<Delivery> queue_;
  // Main thread only.
  std::size_t unanswered_ = 0;
  guint release_timer_ = 0;
};

}  // namespace qv::shell
