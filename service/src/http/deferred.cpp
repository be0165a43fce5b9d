/*
 * Holds one later answer and its waiting callback under one mutex, so resolve and on_ready may run
 * on different threads in either order; the answer is handed to at most one callback.
 */
#include "http/deferred.h"

#include "http/response.h"

namespace ztv::http {

void Deferred::resolve(Response response) {
  std::function<void(Response)> ready;
  std::vector<std::function<void(Response&)>> finish;
  {
    std::lock_guard lock(mutex_);
    if (resolved_) return;
    resolved_ = true;
    // Finish callbacks run on the resolving thread while the mutex is held, before the answer is
    // stored or handed on.
    finish = finish_;
    for (auto& f : finish) f(response);
    // If no waiter is registered yet, the answer is parked here for on_ready to take.
    if (!ready_) {
      value_ = std::make_shared<Response>(std::move(response));
      return;
    }
    ready = std::move(ready_);
  }
  // Called after the lock is released, so a callback that touches this object cannot deadlock on
  // the mutex.
  ready(std::move(response));
}

void Deferred::on_ready(std::function<void(Response)> fn) {
  std::shared_ptr<Response> value;
  {
    std::lock_guard lock(mutex_);
    if (!value_) {
      ready_ = std::move(fn);
      return;
    }
    value = std::move(value_);
  }
  fn(std::move(*value));
}

void Deferred::add_finish(std::function<void(Response&)> fn) {
  std::lock_guard lock(mutex_);
  finish_.push_back(std::move(fn));
}

}  // namespace ztv::http
