/*
 * Connects the web page to the native command handlers through a script message handler that can
 * reply. The injected script defines window.quorvane, whose invoke posts a JSON message and whose
 * listen stores callbacks that window.__quorvaneDeliver later calls. Each message is parsed and
 * passed to dispatch_command. Answers and emitted events share one queue, which an idle callback
 * on the main loop drains: it sends events in batches and returns replies in the order they were
 * queued. Once no reply is outstanding, a short timer trims freed heap memory.
 */
#include "shell/bridge.h"

#include <malloc.h>

namespace qv::shell {
namespace {

constexpr const char* kHandlerName = "quorvane";
// Seconds with every call answered before freed memory is handed back.
constexpr guint kReleaseDelaySeconds = 2;

// The early return leaves an existing bridge in place; null or undefined args become {}. An answer
// with ok false rejects with its error. listen resolves to a function that removes that one
// callback. Delivery iterates a copy of the callbacks, and a callback that throws is logged
// without stopping the rest.
constexpr std::string_view kBridgeScript = R"JS((() => {
  if (window.quorvane) return;
  const handler = window.webkit.messageHandlers.quorvane;
  const listeners = new Map();
  let nextListener = 1;
  const settle = (reply) => {
    const answer = JSON.parse(reply);
    if (answer.ok) return answer.value;
    throw answer.error;
  };
  const bridge = {
    invoke(command, args) {
      let message;
      try {
        message = JSON.stringify({ command: String(command), args: args === undefined || args === null ? {} : args });
      } catch (error) {
        return Promise.reject(String(error));
      }
      return handler.postMessage(message).then(settle, (error) => { throw String(error && error.message || error); });
    },
    listen(event, callback) {
      const id = nextListener++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, callback);
      return Promise.resolve(() => { const forEvent = listeners.get(event); if (forEvent) forEvent.delete(id); });
    },
  };
  Object.defineProperty(window, 'quorvane', { value: Object.freeze(bridge) });
  Object.defineProperty(window, '__quorvaneDeliver', {
    value: (batch) => {
      for (const { event, payload } of batch) {
        const forEvent = listeners.get(event);
        if (!forEvent) continue;
        for (const callback of [...forEvent.values()]) {
          try { callback({ event, payload }); } catch (error) { console.error(error); }
        }
      }
    },
  });
})();)JS";

// Game and server output may carry bytes that are not UTF-8; they are
// replaced rather than dropping the whole batch.
std::string dump_json(const Json& value) {
  // An indent of -1 keeps the text on one line, and false leaves non-ASCII characters unescaped.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string_view bridge_script() { return kBridgeScript; }

std::string answer_json(const CommandAnswer& answer) {
  Json out = Json::object();
  out["ok"] = answer.ok;
  // The answer carries either value or error, matching settle in the script, which returns value
  // when ok is true and throws error otherwise.
  if (answer.ok) out["value"] = answer.value;
  else out["error"] = answer.error;
  return dump_json(out);
}

std::expected<BridgeCall, std::string> parse_bridge_call(std::string_view message) {
  auto parsed = parse_json_strict(message);
  if (!parsed || !parsed->is_object()) return std::unexpected(std::string("malformed bridge message"));
  auto command = parsed->find("command");
  if (command == parsed->end() || !command->is_string())
    return std::unexpected(std::string("malformed bridge message"));
  auto args = parsed->find("args");
  // A missing args member becomes an empty object; any other value, null included, is passed on as
  // it is.
  return BridgeCall{command->get<std::string>(), args == parsed->end() ? Json::object() : *args};
}

void Bridge::attach(WebKitWebView* view, WebKitUserContentManager* content, AppContext& context) {
  view_ = view;
  context_ = &context;
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript.data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
  g_signal_connect(content, "script-message-with-reply-received::quorvane", G_CALLBACK(&Bridge::on_message), this);
}

void Bridge::emit(std::string_view name, const Json& payload) { push(PageEvent{std::string(name), payload}); }

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self) {
  auto* bridge = static_cast<Bridge*>(self);
  // The reply and the JS context are referenced because the answer may come later from a call's
  // own thread; flush drops both references once it has replied, and unanswered_ counts the
  // replies still owed.
  webkit_script_message_reply_ref(reply);
  ++bridge->unanswered_;
  auto* values = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  std::string message;
  if (jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    message = text;
    g_free(text);
  }
  auto call = parse_bridge_call(message);
  if (!call) {
    bridge->push(Reply{reply, values, CommandAnswer{false, {}, call.error()}});
    // Returning TRUE tells WebKit the reply will be given later, here from flush.
    return TRUE;
  }
  dispatch_command(call->command, call->args, *bridge->context_,
                   [bridge, reply, values](CommandAnswer answer) { bridge->push(Reply{reply, values, std::move(answer)}); });
  return TRUE;
}

void Bridge::push(Delivery delivery) {
  // An idle flush is added only when queue_.push returns true; that flush takes everything queued
  // by then.
  if (queue_.push(std::move(delivery))) g_idle_add_full(G_PRIORITY_DEFAULT, &Bridge::flush, this, nullptr);
}

void Bridge::send_events(Json& batch) {
  if (batch.empty()) return;
  std::string script = "window.__quorvaneDeliver(" + dump_json(batch) + ");";
  // The batch is emptied before it is evaluated so that later events start a new one; with no view
  // attached, the events are dropped.
  batch = Json::array();
  if (view_)
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

gboolean Bridge::flush(gpointer self) {
  auto* bridge = static_cast<Bridge*>(self);
  Json batch = Json::array();
  bool answered = false;
  // Events accumulate in the batch, and the batch so far is sent before each reply, so the page
  // sees events and answers in the order they were queued.
  for (auto& delivery : bridge->queue_.take()) {
    if (auto* event = std::get_if<PageEvent>(&delivery)) {
      batch.push_back(Json{{"event", event->name}, {"payload", std::move(event->payload)}});
      continue;
    }
    bridge->send_events(batch);
    auto& reply = std::get<Reply>(delivery);
    std::string text = answer_json(reply.answer);
    JSCValue* value = jsc_value_new_string(reply.values, text.c_str());
    webkit_script_message_reply_return_value(reply.reply, value);
    g_object_unref(value);
    g_object_unref(reply.values);
    webkit_script_message_reply_unref(reply.reply);
    --bridge->unanswered_;
    answered = true;
  }
  bridge->send_events(batch);
  // One release timer at a time, armed only after a flush that answered something and left no call
  // outstanding.
  if (answered && bridge->unanswered_ == 0 && bridge->release_timer_ == 0)
    bridge->release_timer_ = g_timeout_add_seconds(kReleaseDelaySeconds, &Bridge::release_memory, bridge);
  return G_SOURCE_REMOVE;
}

// Every call runs on a thread of its own, and glibc keeps what those threads
// freed in their arenas for reuse; once the page's calls are all answered and
// stay so for a moment, the free pages go back to the system.
gboolean Bridge::release_memory(gpointer self) {
  auto* bridge = static_cast<Bridge*>(self);
  bridge->release_timer_ = 0;
  // A call that arrived during the delay keeps unanswered_ above zero and skips the trim; since
  // the timer field is already reset, a later flush can arm a new one.
  if (bridge->unanswered_ == 0) malloc_trim(0);
  return G_SOURCE_REMOVE;
}

}  // namespace qv::shell
