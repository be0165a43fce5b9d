// Services: the parts of the running service that handlers and jobs use. Built once by the App
// and handed to every registration function and request; tests build a real App the same way.
#pragma once

namespace ztv::store {
class Store;
}

namespace ztv::core {

struct Config;
class Clock;
class Mailer;
class EventHub;
class JobRunner;
class SecretBox;
class Limits;
class Throttle;
class GoogleVerifier;
class Bus;
class Caches;
class RateLimits;
class Periodic;

struct Services {
  const Config& config;
  store::Store& store;
  const Clock& clock;
  Mailer& mailer;
  EventHub& hub;
  JobRunner& jobs;
  const SecretBox& secrets;
  Limits& limits;
  Throttle& sign_in_throttle;
  GoogleVerifier* google = nullptr;  // null when Google sign-in is not configured
  // Shared with the other service processes on the same store (see "Several processes" in the
  // service README): messages between processes, caches that stay right across them, rate limits
  // kept in the store, and the housekeeping thread.
  Bus& bus;
  Caches& caches;
  RateLimits& rate_limits;
  Periodic& periodic;
};

}  // namespace ztv::core
