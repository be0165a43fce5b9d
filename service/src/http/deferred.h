// Deferred: an answer that comes later, from work running elsewhere (the AI tools' own pool), so
// a slow call never holds a request handler. The handler returns Response::later(d) and whoever
// finishes the work calls d->resolve(response); the server writes it then.
//
//   auto d = std::make_shared<Deferred>();
//   pool.submit([d] { d->resolve(Response::json(...)); });
//   return Response::later(d);
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ztv::http {

struct Response;

class Deferred {
 public:
  // Sets the answer (the first call wins); runs the waiting callback, if any, on this thread.
  void resolve(Response response);
  // Called once with the answer: at once when it is already there.
  void on_ready(std::function<void(Response)> fn);
  // Applied to the answer before it is handed on (the router's CORS and cache headers).
  void add_finish(std::function<void(Response&)> fn);

 private:
  std::mutex mutex_;
  std::shared_ptr<Response> value_;
  std::function<void(Response)> ready_;
  std::vector<std::function<void(Response&)>> finish_;
  bool resolved_ = false;
};

}  // namespace ztv::http
