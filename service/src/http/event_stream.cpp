/*
 * Formats server-sent events into one text buffer that producers append to from any thread and the
 * HTTP layer swaps out whole. A wake callback tells the reader when bytes arrive. A full buffer or
 * close() marks the stream closed, after which push answers false.
 */
#include "http/event_stream.h"

namespace ztv::http {

// Example: event "x" with data "a\nb" gives "event: x\ndata: a\ndata: b\n\n"; empty data still
// gives one "data: " line, and data ending in a newline gives a trailing empty "data: " line.
bool EventStream::send(std::string_view event, std::string_view data) {
  std::string text;
  text.reserve(event.size() + data.size() + 16);
  text += "event: ";
  text += event;
  text += '\n';
  std::size_t start = 0;
  while (true) {
    auto nl = data.find('\n', start);
    text += "data: ";
    text += data.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    text += '\n';
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  // The blank line ends the event for the client.
  text += '\n';
  return push(std::move(text));
}

bool EventStream::comment(std::string_view text) {
  std::string line = ": ";
  line += text;
  line += "\n\n";
  return push(std::move(line));
}

bool EventStream::push(std::string text) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    // Going past kMaxPending closes the stream and drops everything queued; this push still wakes
    // the reader, which then sees the stream closed.
    if (pending_.size() + text.size() > kMaxPending) {
      closed_ = true;
      pending_.clear();
    } else {
      pending_ += text;
    }
    wake = wake_;
  }
  // The wake runs outside the lock, from a copy, because it may post work that calls back into
  // this object.
  if (wake) wake();
  return true;
}

bool EventStream::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void EventStream::on_ready(std::function<void()> wake) {
  std::function<void()> now;
  {
    std::lock_guard lock(mutex_);
    // If bytes were queued before a reader registered, it is woken at once so nothing waits for
    // the next push.
    wake_ = std::move(wake);
    // Called outside the lock with a copy: close() may reset wake_ from another thread.
    if (!pending_.empty()) now = wake_;
  }
  if (now) now();
}

std::string EventStream::take() {
  std::lock_guard lock(mutex_);
  std::string out;
  // Swapping hands over the whole buffer and leaves it empty in one step under the lock.
  out.swap(pending_);
  return out;
}

void EventStream::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  // Dropping the wake callback releases whatever it captured and stops further wakes.
  wake_ = nullptr;
  pending_.clear();
}

}  // namespace ztv::http
