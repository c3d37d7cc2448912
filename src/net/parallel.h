#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "core/app_error.h"
#include "net/body_part.h"
#include "net/http_client.h"

namespace qv::net {

// One transfer of a parallel run: a request and the parts its body streams through.
struct Transfer {
  Request request;
  std::vector<BodyPart*> parts;
};

// Gives transfer `index` right before it starts, on the calling thread, so that
// its checks run in start order. An error ends that transfer there: `done`
// receives it as the transfer's result and no request is made. The transfer
// must stay alive until `done` has been called for it.
using TransferStart = std::function<Result<Transfer*>(std::size_t index)>;

// Called on the calling thread as each transfer ends, with its index and result
// (as HttpClient::send would give it). Return false to stop: transfers in flight are
// abandoned and the rest never start; none of them is reported.
using TransferDone = std::function<bool(std::size_t index, const Result<ResponseHead>& result)>;

// Runs `count` transfers, started in index order, with up to `max_in_flight` at a
// time on curl's multi interface, over HTTP/2 where the server speaks it (several
// streams share one connection). Same redirect, time-out, stall and seam rules as
// `client.send`; each transfer's time-out counts from its own start. Blocks until
// all ended or `done` said stop.
void run_parallel(const HttpClient& client, std::size_t count, std::size_t max_in_flight, const TransferStart& start,
                  const TransferDone& done);

// Where a start that runs elsewhere hands its transfer back. Safe from any thread.
class StartedTransfers {
 public:
  // The transfer of `index` as TransferStart would give it; `index` counts
  // against `max_in_flight` from the moment its start was asked for.
  virtual void started(std::size_t index, Result<Transfer*> transfer) = 0;

 protected:
  ~StartedTransfers() = default;
};

// Asks for transfer `index` to be started, in index order, on a driving thread;
// its checks may run on another thread, which answers through `run.started`,
// then or later. The run never waits for an answer (it drives the other transfers
// meanwhile), and it does not return before every start it asked for is answered;
// after `done` said stop, those answers are dropped.
using TransferBegin = std::function<void(std::size_t index, StartedTransfers& run)>;

// run_parallel with starts that may answer from another thread, its transfers
// split over up to `driving_threads` multi handles, each driven on a thread of its
// own (the first on the calling thread), so that TLS decryption and curl's work
// run side by side; `max_in_flight` still bounds them all together. `begin` and
// `done` are called one at a time, from any of those threads: starts in index
// order, ends in the order they are reported. After `done` said stop, no transfer
// is reported and none starts.
void run_parallel(const HttpClient& client, std::size_t count, std::size_t max_in_flight, std::size_t driving_threads,
                  const TransferBegin& begin, const TransferDone& done);

}  // namespace qv::net
