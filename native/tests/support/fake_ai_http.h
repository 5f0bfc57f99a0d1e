// An in-memory AI HTTP transport and a manual clock for the AI tests: requests are recorded
// and answered from scripted replies per method and path (the query ignored), bounded as the
// real client bounds them; a held reply waits until released or cancelled. The clock moves
// only when the test advances it.
#pragma once

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ai/ai_http.h"
#include "ai/api_reply.h"
#include "platform/url.h"
#include "services/ai_clock.h"

namespace tellora::test {

struct ScriptedReply {
  long status = 200;
  HeaderList headers;
  std::string body;
  AiHttpEnd end = AiHttpEnd::Answered;  // NoAnswer or ReceiveFailed to fail the transfer
  bool hold = false;                    // wait for release() or the cancel
};

class FakeAiHttp final : public AiHttp {
 public:
  // Replies for `method` and `path`, used in order; the last one repeats.
  void script(const std::string& method, const std::string& path,
              std::vector<ScriptedReply> replies) {
    std::lock_guard lock(mutex_);
    scripts_[method + " " + path] = std::deque<ScriptedReply>(replies.begin(), replies.end());
  }
  std::vector<AiHttpRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& request : requests()) out.push_back(platform::parse_url(request.url)->path);
    return out;
  }
  std::size_t held() const {
    std::lock_guard lock(mutex_);
    return held_;
  }
  void wait_held(std::size_t count) const {
    for (int i = 0; i < 2000 && held() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (held() < count) throw std::runtime_error("no held reply");
  }
  void release() {
    std::lock_guard lock(mutex_);
    release_.cancel();
    release_ = platform::CancelSource();
  }

  platform::Task<AiHttpResponse> send(AiHttpRequest request,
                                      platform::CancelSource cancel) override {
    using namespace asio::experimental::awaitable_operators;
    ScriptedReply reply;
    platform::CancelSource release;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      auto path = platform::parse_url(request.url)->path;
      auto found = scripts_.find(request.method + " " + path);
      if (found == scripts_.end() || found->second.empty()) {
        reply.status = 404;
      } else {
        reply = found->second.front();
        if (found->second.size() > 1) found->second.pop_front();
      }
      release = release_;
      if (reply.hold) ++held_;
    }
    if (cancel.cancelled()) co_return AiHttpResponse{AiHttpEnd::Cancelled, 0, {}, {}};
    if (reply.hold) {
      auto released = release.wait();
      auto cancelled = cancel.wait();
      auto which = co_await (std::move(released) || std::move(cancelled));
      {
        std::lock_guard lock(mutex_);
        --held_;
      }
      if (which.index() == 1) co_return AiHttpResponse{AiHttpEnd::Cancelled, 0, {}, {}};
    }
    if (reply.end != AiHttpEnd::Answered) co_return AiHttpResponse{reply.end, 0, {}, {}};
    AiHttpResponse response{AiHttpEnd::Answered, reply.status, reply.headers, reply.body};
    if (reply.body.size() > reply_limit(reply.status, request.limit)) {
      response.end = AiHttpEnd::TooLarge;
      response.body.clear();
    }
    co_return response;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<ScriptedReply>> scripts_;  // guarded by mutex_
  std::vector<AiHttpRequest> requests_;                       // guarded by mutex_
  std::size_t held_ = 0;                                      // guarded by mutex_
  platform::CancelSource release_;                            // guarded by mutex_
};

class ManualClock final : public AiClock {
 public:
  TimePoint now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  platform::Task<void> sleep_until(TimePoint deadline) const override {
    auto channel = std::make_shared<Channel>(co_await asio::this_coro::executor, 1);
    {
      std::lock_guard lock(mutex_);
      if (now_ >= deadline) co_return;
      sleepers_.push_back({deadline, channel});
    }
    co_await channel->async_receive(asio::use_awaitable);
  }

  void advance(std::chrono::nanoseconds step) {
    std::vector<std::shared_ptr<Channel>> due;
    {
      std::lock_guard lock(mutex_);
      now_ += std::chrono::duration_cast<TimePoint::duration>(step);
      std::erase_if(sleepers_, [&](const Sleeper& sleeper) {
        auto channel = sleeper.channel.lock();
        if (!channel) return true;
        if (sleeper.deadline > now_) return false;
        due.push_back(channel);
        return true;
      });
    }
    for (auto& channel : due) channel->try_send(asio::error_code{}, true);
  }

  // Waits until `count` sleeps are pending (at most 20 s of real time).
  void wait_sleepers(std::size_t count) const {
    for (int i = 0; i < 2000; ++i) {
      {
        std::lock_guard lock(mutex_);
        std::size_t live = 0;
        for (const auto& sleeper : sleepers_) live += sleeper.channel.expired() ? 0 : 1;
        if (live >= count) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("no pending sleep");
  }

 private:
  using Channel = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;
  struct Sleeper {
    TimePoint deadline;
    std::weak_ptr<Channel> channel;
  };
  mutable std::mutex mutex_;
  TimePoint now_{std::chrono::hours(1000)};  // guarded by mutex_
  mutable std::vector<Sleeper> sleepers_;    // guarded by mutex_
};

}  // namespace tellora::test
