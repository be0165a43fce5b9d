// Outbound deliveries: e-mails of alerts, Web Push messages and signed webhook calls, each a row
// in `deliveries` that a runner sends after the queuing transaction commits. Several service
// processes may share the store: a runner claims one row at a time under a lease (renewed by the
// claim itself; a row whose lease ran out is claimed again, so a process that died mid-send loses
// nothing). Failures are retried with exponential backoff and jitter:
//
//   webhook  8 tries over about a day (1 min, 3 min, 9 min … 12 h apart); any non-2xx answer retries
//   push     5 tries (429 and 5xx; Retry-After honoured up to an hour); 404/410 drop the subscription
//   email    5 tries while the mail server refuses
//
//   queue_delivery(tx, svc.clock, ws, {.channel = "email", .address = "a@b.c", .payload = {{"subject", …}}});
//   queue_webhook_event(tx, svc, ws, "post.failed", {{"post_id", 7}});   // every hook listening for it
//   wake_deliveries(svc);                                               // after commit: send now
//
// Webhook bodies are JSON {id, event, created_at, workspace_id, data} with the headers
// X-ZTV-Event, X-ZTV-Delivery (the id, for de-duplication) and
// X-ZTV-Signature: t=<unix seconds>,v1=<hex HMAC-SHA256 of "<t>.<body>" under the hook's secret>.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/json/object.hpp>

#include "core/webpush.h"
#include "store/store.h"

namespace ztv::integrations {
class HttpClient;
}

namespace ztv::core {

struct Services;
class Clock;

// The events webhooks can listen for, in the order the settings page lists them.
[[nodiscard]] const std::vector<std::string>& webhook_events();

struct OutboundItem {
  std::string channel;                  // email, push, webhook
  std::optional<std::int64_t> target_id;  // the subscription or hook
  std::string address;                  // e-mail address
  std::string event;
  boost::json::object payload;
};

std::int64_t queue_delivery(store::Db& db, const Clock& clock, std::int64_t workspace_id, const OutboundItem& item);
// Queues `event` for every hook of the workspace that listens for it; answers how many.
int queue_webhook_event(store::Db& db, const Services& svc, std::int64_t workspace_id, const std::string& event,
                        const boost::json::object& data);
// Tells this process's runner that rows are waiting (no-op when none runs).
void wake_deliveries(const Services& svc);

// The service's VAPID key pair, made on first use and kept with the private key sealed.
[[nodiscard]] VapidKeys service_vapid_keys(Services& svc);

// The `X-ZTV-Signature` value for a body at a time.
[[nodiscard]] std::string webhook_signature(const std::string& secret, std::int64_t unix_time, const std::string& body);

class DeliveryRunner {
 public:
  static constexpr int kWebhookTries = 8, kPushTries = 5, kEmailTries = 5;

  explicit DeliveryRunner(Services& svc);
  ~DeliveryRunner();
  DeliveryRunner(const DeliveryRunner&) = delete;
  DeliveryRunner& operator=(const DeliveryRunner&) = delete;

  void start(int threads = 2);
  void stop();
  void wake();
  // Claims and sends due rows until none is left; answers how many it handled.
  int run_due();

  // The runner of a running service (null when none), for waking it.
  [[nodiscard]] static std::shared_ptr<DeliveryRunner> of(const Services& svc);
  static void attach(const Services& svc, const std::shared_ptr<DeliveryRunner>& runner);

 private:
  struct Claimed {
    std::int64_t id = 0;
    std::int64_t workspace_id = 0;
    std::string channel;
    std::optional<std::int64_t> target_id;
    std::string address, event, created_at;
    boost::json::object payload;
    std::int64_t attempts = 0;
  };
  bool run_one();
  void work();
  void finish(const Claimed& c, int code, const std::string& error, bool ok, bool retry, bool drop,
              std::optional<std::chrono::seconds> retry_after = std::nullopt);
  void send_email(const Claimed& c);
  void send_push(const Claimed& c);
  void send_webhook(const Claimed& c);

  Services& svc_;
  std::unique_ptr<integrations::HttpClient> http_;
  std::string id_;
  std::chrono::seconds lease_{60};
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::atomic<bool> stopping_{false};
  bool woken_ = false;
};

}  // namespace ztv::core
