// HttpClient::send and run_parallel share this engine: one transfer at a time is just
// a parallel run of one.
#include <curl/curl.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "net/connection_pool.h"
#include "net/http_client.h"
#include "net/parallel.h"

namespace qv::net {
namespace {

using Clock = std::chrono::steady_clock;

// Only these statuses are followed by the engine; any other 3xx reaches the parts as the response.
bool is_followable_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Strips leading blanks and trailing blanks, CR and LF; for example, a value part " /x\r\n"
// becomes "/x".
std::string_view trim_header_space(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// One request through all its redirect hops.
struct TransferState {
  // Source of the config, the seam and the connection pool for every hop.
  const HttpClient* client = nullptr;
  std::size_t index = 0;
  // A view into the Transfer's part list; the Transfer must outlive the state.
  std::span<BodyPart* const> parts;
  std::vector<Url> chain;  // URLs requested so far; the current hop is chain.back()
  std::string method;
  std::optional<std::string> body;
  // Points at the Transfer's own header list and is read again on every hop.
  const std::vector<std::string>* extra_headers = nullptr;
  // Set once per transfer, so every redirect hop gets only the time that is left.
  std::optional<Clock::time_point> deadline;
  // The start of the current hop or its last byte received, for the stall limit.
  Clock::time_point last_activity;

  // The current hop.
  Easy easy;
  Slist header_list;
  Slist connect_to;
  std::array<char, CURL_ERROR_SIZE> error_buffer{};
  std::vector<std::pair<std::string, std::string>> headers;
  // Set once the final, non-1xx head of the hop has been handled; any header lines after that are
  // trailers.
  bool head_done = false;
  // Set when this hop's head was a redirect the policy accepted; the callbacks then abort the hop,
  // and the loop starts the next one.
  std::optional<Url> redirect_to;
  // The first error a body part returned; it ends the whole transfer and takes precedence over
  // curl's code.
  std::optional<AppError> part_error;

  Result<void> start_hop();
  void on_header_block_end();
  Result<ResponseHead> finish_hop(CURLcode code);
  ResponseHead make_head();
};

// The message cites the whole-transfer budget even when a later hop ran out of what remained.
AppError timed_out(const ClientConfig& config) {
  return AppError::network(fmt::format("Operation timed out after {} milliseconds", config.total_timeout.count()));
}

AppError stalled(const ClientConfig& config) {
  return AppError::network(
      fmt::format("Transfer stalled: no data received for {} milliseconds", config.stall_limit.count()));
}

// curl calls this once per header line, status lines included. A new "HTTP/" line, such as the
// real head after a 100 Continue, discards the headers gathered so far. Returning 0 makes curl
// abort the hop.
size_t header_callback(char* data, size_t size, size_t count, void* user) {
  auto& state = *static_cast<TransferState*>(user);
  const std::size_t length = size * count;
  state.last_activity = Clock::now();
  if (state.head_done) return length;  // trailers
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    state.headers.clear();
  } else if (line == "\r\n" || line == "\n") {
    state.on_header_block_end();
    if (state.redirect_to || state.part_error) return 0;  // stop this hop here
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    state.headers.emplace_back(std::string(trim_header_space(line.substr(0, colon))),
                               std::string(trim_header_space(line.substr(colon + 1))));
  }
  return length;
}

// Each chunk is passed to every part in order, and the first part that fails stops the rest and
// aborts the transfer.
size_t write_callback(char* data, size_t size, size_t count, void* user) {
  auto& state = *static_cast<TransferState*>(user);
  const std::string_view chunk(data, size * count);
  state.last_activity = Clock::now();
  // Settles the head before the first body byte reaches the parts, in case no blank header line
  // did.
  if (!state.head_done) state.on_header_block_end();
  // A redirect's body is never passed to the parts.
  if (state.redirect_to || state.part_error) return CURL_WRITEFUNC_ERROR;
  for (BodyPart* part : state.parts) {
    if (auto done = part->on_data(chunk); !done) {
      state.part_error = std::move(done.error());
      return CURL_WRITEFUNC_ERROR;
    }
  }
  return chunk.size();
}

// A length of -1 (unknown) leaves content_length unset. Any version from 2.0 up reports major 2.
ResponseHead TransferState::make_head() {
  ResponseHead head{.url = chain.back()};
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  head.status = static_cast<int>(status);
  curl_off_t length = -1;
  if (curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
    head.content_length = static_cast<std::uint64_t>(length);
  }
  long version = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_HTTP_VERSION, &version);
  head.http_major = version >= CURL_HTTP_VERSION_2_0 ? 2 : 1;
  head.headers = headers;
  return head;
}

// A 1xx head returns without setting head_done, so the next head is still handled. A redirect is
// taken only if the status is followable, a predicate is set, the hop cap allows it, Location
// resolves against the current URL and the predicate accepts the result. In every other case the
// head goes to each part as the response.
void TransferState::on_header_block_end() {
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status >= 100 && status < 200) return;  // an interim answer; the real head follows
  head_done = true;
  const ClientConfig& config = client->config();
  if (is_followable_redirect(status) && config.follow_redirect && chain.size() <= max_redirects) {
    // This head is built only to read Location.
    const ResponseHead head = make_head();
    if (const auto location = head.header("location")) {
      if (auto target = chain.back().resolve(*location); target && config.follow_redirect(*target, chain)) {
        redirect_to = std::move(*target);
        return;
      }
    }
  }
  const ResponseHead head = make_head();
  for (BodyPart* part : parts) {
    if (auto done = part->on_head(head); !done) {
      part_error = std::move(done.error());
      return;
    }
  }
}

// Runs for the first hop and again after each accepted redirect. It resets the per-hop fields and
// configures a new easy handle for chain.back().
Result<void> TransferState::start_hop() {
  const ClientConfig& config = client->config();
  const TestSeam& seam = client->seam();
  easy.reset(curl_easy_init());
  if (!easy) return fail(AppError::network("Failed to initialize the HTTP client"));
  header_list.reset();
  connect_to.reset();
  error_buffer.fill('\0');
  headers.clear();
  head_done = false;
  redirect_to.reset();
  last_activity = Clock::now();

  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_CURLU, chain.back().handle());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // The engine follows redirects itself, so every target passes the policy first.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Uses HTTP/2 when TLS negotiation offers it and HTTP/1.1 otherwise. PIPEWAIT lets a handle wait
  // to multiplex over a pending connection instead of opening another.
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(h, CURLOPT_PIPEWAIT, 1L);
  // The buffer was zeroed above, so finish_hop can tell whether curl wrote a message this hop.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer.data());
  // A proxy's answer to the tunnel request is not the server's answer.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, header_callback);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_callback);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  if (config.user_agent) curl_easy_setopt(h, CURLOPT_USERAGENT, config.user_agent->c_str());
  if (config.connect_timeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config.connect_timeout.count()));
  }
  if (config.low_speed_time.count() > 0) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(config.low_speed_bytes));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(config.low_speed_time.count()));
  }
  if (deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
    // For example, with a 60 s total and a first hop that used it all, the redirect hop fails here
    // without sending anything.
    if (left.count() <= 0) return fail(timed_out(config));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  }
  if (CURLSH* share = client->pool().share()) curl_easy_setopt(h, CURLOPT_SHARE, share);
  if (!seam.ca_file.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, seam.ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, "/etc/ssl/certs");
  } else {
    // The system's CA bundle alone (the folder holds the same certificates), so
    // curl builds its store once per multi handle instead of once per connection.
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  if (!seam.connect_to.empty()) {
    connect_to.reset(curl_slist_append(nullptr, ("::" + seam.connect_to).c_str()));
    curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get());
  }
  for (const std::string& line : *extra_headers) {
    // curl_slist_append returns the list head, so releasing first keeps reset from freeing the
    // list that grown still heads.
    curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
    if (grown == nullptr) return fail(AppError::network("Out of memory building request headers"));
    (void)header_list.release();
    header_list.reset(grown);
  }
  if (header_list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());

  // HEAD sends no body. A plain GET needs no option. POST always posts, possibly an empty body.
  // Any other method is sent as a custom request, carrying the body only when there is one.
  if (method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (method != "GET" || body) {
    if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (body || method == "POST") {
      const std::string& bytes = body ? *body : std::string();
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
      curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, bytes.c_str());
    }
  }
  return {};
}

// A part error is checked first because it caused curl's abort, so curl's code is not the cause.
// After that come curl's error, any unsettled head, each part's on_end and finally the head.
Result<ResponseHead> TransferState::finish_hop(CURLcode code) {
  if (part_error) return fail(std::move(*part_error));
  if (code != CURLE_OK && !redirect_to) {
    if (code == CURLE_OPERATION_TIMEDOUT && error_buffer[0] == '\0') return fail(timed_out(client->config()));
    // curl's own buffered message is preferred over its generic text for the code.
    const char* text = error_buffer[0] != '\0' ? error_buffer.data() : curl_easy_strerror(code);
    return fail(AppError::network(text));
  }
  if (!head_done) on_header_block_end();
  if (part_error) return fail(std::move(*part_error));
  for (BodyPart* part : parts) {
    if (auto done = part->on_end(); !done) return fail(std::move(done.error()));
  }
  return make_head();
}

// The starts answered and not yet taken up by a loop, with the loop's wake-up.
class StartQueue final : public StartedTransfers {
 public:
  explicit StartQueue(CURLM* multi) : multi_(multi) {}

  void started(std::size_t index, Result<Transfer*> transfer) override {
    {
      std::lock_guard lock(mutex_);
      answered_.emplace_back(index, std::move(transfer));
    }
    curl_multi_wakeup(multi_);
  }

  // Hands over the whole batch at once and leaves the queue empty.
  std::vector<std::pair<std::size_t, Result<Transfer*>>> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(answered_, {});
  }

  bool has_answers() {
    std::lock_guard lock(mutex_);
    return !answered_.empty();
  }

 private:
  CURLM* multi_;
  std::mutex mutex_;
  std::vector<std::pair<std::size_t, Result<Transfer*>>> answered_;
};

// What the driving loops of one run share. `begin` and `done` are called under
// `mutex`, one at a time: starts in index order, ends in the order they are reported.
struct SharedRun {
  SharedRun(const HttpClient& client, std::size_t count, const TransferBegin& begin, const TransferDone& done)
      : client(client), count(count), begin(begin), done(done) {}

  const HttpClient& client;
  std::size_t count;
  const TransferBegin& begin;
  const TransferDone& done;
  std::mutex mutex;
  std::size_t next = 0;
  std::atomic<bool> keep_going = true;
  std::vector<CURLM*> multis;  // every loop's, to wake them all when the run stops

  bool more_to_begin() {
    std::lock_guard lock(mutex);
    return next < count;
  }

  // Reports one transfer's end; false once the run stopped.
  bool report(std::size_t index, const Result<ResponseHead>& result) {
    std::lock_guard lock(mutex);
    if (!keep_going) return false;
    if (done(index, result)) return true;
    keep_going = false;
    for (CURLM* multi : multis) curl_multi_wakeup(multi);
    return false;
  }
};

// One multi handle and the transfers it drives, on one thread.
class DrivingLoop {
 public:
  // slots is this loop's share of max_in_flight.
  DrivingLoop(SharedRun& run, CURLM* multi, std::size_t slots) : run_(run), multi_(multi), slots_(slots), starts_(multi) {}

  void drive();

 private:
  Result<void> start(TransferState& state);
  void take_started();
  void begin_more();
  // Erasing destroys the state and its easy handle, so callers remove the handle from the multi
  // first.
  void forget(TransferState* state) {
    std::erase_if(in_flight_, [&](const auto& owned) { return owned.get() == state; });
  }
  // Abandoned transfers are removed without being reported.
  void drop_in_flight() {
    for (auto& state : in_flight_) curl_multi_remove_handle(multi_, state->easy.get());
    in_flight_.clear();
  }
  std::chrono::milliseconds poll_interval() const;

  SharedRun& run_;
  CURLM* multi_;
  std::size_t slots_;
  StartQueue starts_;
  std::deque<std::unique_ptr<TransferState>> in_flight_;
  std::size_t starting_ = 0;  // asked for, not yet answered
};

// CURLOPT_PRIVATE lets drive find the state again from a finished easy handle.
Result<void> DrivingLoop::start(TransferState& state) {
  if (auto started = state.start_hop(); !started) return started;
  if (curl_multi_add_handle(multi_, state.easy.get()) != CURLM_OK) {
    return fail(AppError::network("Failed to start the request"));
  }
  curl_easy_setopt(state.easy.get(), CURLOPT_PRIVATE, &state);
  return {};
}

// Every answer counts starting_ down, even one discarded after a stop, so the loop can still reach
// its exit. A failed start is reported as that transfer's result, and no request is made.
void DrivingLoop::take_started() {
  const ClientConfig& config = run_.client.config();
  for (auto& [index, transfer] : starts_.take()) {
    --starting_;
    if (!run_.keep_going) continue;
    if (!transfer) {
      run_.report(index, fail(std::move(transfer.error())));
      continue;
    }
    auto state = std::make_unique<TransferState>();
    state->client = &run_.client;
    state->index = index;
    state->parts = (*transfer)->parts;
    state->chain.push_back((*transfer)->request.url);
    state->method = (*transfer)->request.method;
    state->body = (*transfer)->request.body;
    state->extra_headers = &(*transfer)->request.headers;
    // The deadline counts from this transfer's own start, not from the start of the run.
    if (config.total_timeout.count() > 0) state->deadline = Clock::now() + config.total_timeout;
    if (auto started = start(*state); !started) {
      run_.report(index, fail(std::move(started.error())));
      continue;
    }
    in_flight_.push_back(std::move(state));
  }
}

// The run mutex serialises begin across loops, so indices are handed out in order. A start counts
// against the slots from the moment it is asked for; for example, with 3 slots, 2 in flight and 1
// starting, nothing more begins.
void DrivingLoop::begin_more() {
  if (!run_.keep_going || in_flight_.size() + starting_ >= slots_) return;
  std::lock_guard lock(run_.mutex);
  while (run_.keep_going && run_.next < run_.count && in_flight_.size() + starting_ < slots_) {
    ++starting_;
    run_.begin(run_.next++, starts_);
  }
}

// Polls often enough to notice a stall soon after it passes its limit.
std::chrono::milliseconds DrivingLoop::poll_interval() const {
  const ClientConfig& config = run_.client.config();
  return std::chrono::milliseconds(
      config.stall_limit.count() > 0 ? std::min<std::int64_t>(200, config.stall_limit.count()) : 200);
}

// Each pass takes up answered starts, begins more, advances curl, handles finished transfers and
// stalls, then waits.
void DrivingLoop::drive() {
  const ClientConfig& config = run_.client.config();
  const int poll_ms = static_cast<int>(poll_interval().count());
  while (true) {
    take_started();
    begin_more();
    if (starts_.has_answers()) continue;  // a start answered at once: add it before waiting
    if (!run_.keep_going) drop_in_flight();
    if (in_flight_.empty()) {
      // The loop exits only when nothing is in flight, no start is awaited, and the run has either
      // stopped or had every index begun by some loop.
      if (starting_ == 0 && (!run_.keep_going || !run_.more_to_begin())) break;
      // Only the answers of starts already asked for are awaited.
      curl_multi_poll(multi_, nullptr, 0, poll_ms, nullptr);
      continue;
    }

    int running = 0;
    curl_multi_perform(multi_, &running);
    bool slot_freed = false;
    int queued = 0;
    // A finished hop ends here either as a new hop on the same state, or as a reported result with
    // its slot freed.
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      TransferState* state = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &state);
      const CURLcode code = message->data.result;
      curl_multi_remove_handle(multi_, state->easy.get());
      // A redirect keeps the state's index, slot and deadline, and restarts the state on the new
      // URL.
      if (state->redirect_to && !state->part_error) {
        const long status = [&] {
          long value = 0;
          curl_easy_getinfo(state->easy.get(), CURLINFO_RESPONSE_CODE, &value);
          return value;
        }();
        // 303 always turns into a bodiless GET, while 301 and 302 do so only from POST; 307 and
        // 308 keep the method and body.
        if (status == 303 || ((status == 301 || status == 302) && state->method == "POST")) {
          state->method = "GET";
          state->body.reset();
        }
        state->chain.push_back(std::move(*state->redirect_to));
        // A failed restart is recorded as a part error, so finish_hop below reports it.
        if (auto started = start(*state); started) continue;
        else state->part_error = std::move(started.error());
      }
      const Result<ResponseHead> result = state->finish_hop(code);
      const std::size_t index = state->index;
      forget(state);
      slot_freed = true;
      // Once the run has stopped, the remaining messages are left unread; the top of the loop
      // drops what is still in flight.
      if (!run_.report(index, result)) break;
    }
    // For example, with a 30 s limit, a transfer whose last byte arrived 31 s ago is removed and
    // reported as stalled. Those transfers are collected first because forget changes in_flight_.
    if (run_.keep_going && config.stall_limit.count() > 0) {
      const auto now = Clock::now();
      std::vector<TransferState*> quiet;
      for (const auto& state : in_flight_) {
        if (now - state->last_activity > config.stall_limit) quiet.push_back(state.get());
      }
      for (TransferState* state : quiet) {
        curl_multi_remove_handle(multi_, state->easy.get());
        const std::size_t index = state->index;
        forget(state);
        slot_freed = true;
        if (!run_.report(index, fail(stalled(config)))) break;
      }
    }
    if (!run_.keep_going) continue;
    // A freed slot is filled before waiting: the transfers still in flight may
    // have nothing to say for a while (one waiting for a shared connection, say),
    // and the wait would leave the slot idle until its time-out. With nothing in
    // flight there is nothing to wait for here: the top of the loop ends the run
    // or waits for the starts asked for.
    if (in_flight_.empty() || (slot_freed && run_.more_to_begin())) continue;
    curl_multi_poll(multi_, nullptr, 0, poll_ms, nullptr);
  }
}

// Runs the transfers over `loops` driving loops, the first on the calling thread;
// `done` may stop the run.
void run_engine(const HttpClient& client, std::size_t count, std::size_t max_in_flight, std::size_t loops,
                const TransferBegin& begin, const TransferDone& done) {
  // A max_in_flight of 0 is treated as 1.
  if (max_in_flight == 0) max_in_flight = 1;
  // Example: 8 loops asked for, max 4 and count 2 give 2 loops; a count of 0 still gives 1 loop.
  loops = std::clamp<std::size_t>(std::min(loops, std::min(max_in_flight, count)), 1, max_in_flight);
  std::vector<ConnectionPool::Lease> leases;
  // If any lease fails, every index is reported failed in order, stopping early if done says stop,
  // and begin is never called.
  for (std::size_t i = 0; i < loops; ++i) {
    leases.push_back(client.pool().lease());
    if (!leases.back()) {
      for (std::size_t index = 0; index < count; ++index) {
        if (!done(index, fail(AppError::network("Failed to initialize the HTTP client")))) return;
      }
      return;
    }
  }
  SharedRun run(client, count, begin, done);
  for (const auto& lease : leases) run.multis.push_back(lease.get());
  // The slots are split evenly; each loop fills its own as they free up.
  std::vector<std::unique_ptr<DrivingLoop>> driving;
  for (std::size_t i = 0; i < loops; ++i) {
    // Example: max 10 over 3 loops gives 4, 3 and 3 slots.
    const std::size_t slots = max_in_flight / loops + (i < max_in_flight % loops ? 1 : 0);
    driving.push_back(std::make_unique<DrivingLoop>(run, leases[i].get(), slots));
  }
  // The helper threads are declared after driving, so they are joined on return before the loops,
  // the run and the leases are destroyed.
  std::vector<std::jthread> helpers;
  for (std::size_t i = 1; i < loops; ++i) helpers.emplace_back([loop = driving[i].get()] { loop->drive(); });
  driving[0]->drive();
}

}  // namespace

// The seam is read once here, so a seam set later has no effect on this client; each client has a
// pool of its own.
HttpClient::HttpClient(ClientConfig config)
    : config_(std::move(config)), seam_(current_test_seam()), pool_(std::make_shared<ConnectionPool>()) {}

// The Transfer lives on this frame for the whole run. The fallback error applies only if done is
// never called.
Result<ResponseHead> HttpClient::send(const Request& request, std::span<BodyPart* const> parts) const {
  Transfer transfer{request, {parts.begin(), parts.end()}};
  std::optional<Result<ResponseHead>> outcome;
  run_parallel(
      *this, 1, 1, [&](std::size_t) -> Result<Transfer*> { return &transfer; },
      [&](std::size_t, const Result<ResponseHead>& result) {
        outcome = result;
        return true;
      });
  return outcome ? std::move(*outcome) : fail(AppError::network("The request did not run"));
}

// The start runs synchronously inside begin, on the driving thread and under the run mutex, so its
// answer is queued before begin returns.
void run_parallel(const HttpClient& client, std::size_t count, std::size_t max_in_flight, const TransferStart& start,
                  const TransferDone& done) {
  run_engine(
      client, count, max_in_flight, 1,
      [&start](std::size_t index, StartedTransfers& run) { run.started(index, start(index)); }, done);
}

void run_parallel(const HttpClient& client, std::size_t count, std::size_t max_in_flight, std::size_t driving_threads,
                  const TransferBegin& begin, const TransferDone& done) {
  run_engine(client, count, max_in_flight, driving_threads, begin, done);
}

}  // namespace qv::net
