// A one-time TCP listener on 127.0.0.1 for a browser's redirect, and the connections it
// accepts. Every descriptor is close-on-exec, so a browser launched while it listens
// inherits none of them.
//
// A listener and its streams belong to one task: use them from that task's executor only.
// Dropping one closes its socket, and an operation waiting on it ends.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/ip/tcp.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/runtime.h"

namespace tellora::platform {

class LoopbackStream {
 public:
  explicit LoopbackStream(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

  // Up to `size` bytes into `buffer`: their count, 0 once the peer closed its side, nothing
  // when the read failed.
  Task<std::optional<std::size_t>> read_some(char* buffer, std::size_t size);
  // Writes all of `bytes`; answers whether that worked.
  Task<bool> write_all(std::string_view bytes);
  // Ends the sending side (the peer reads the end of the answer); errors are ignored.
  void shutdown_send();

 private:
  asio::ip::tcp::socket socket_;
};

class LoopbackListener {
 public:
  // Binds 127.0.0.1 on a port the system picks and listens; nothing when that fails.
  static std::unique_ptr<LoopbackListener> open(const asio::any_io_executor& executor);

  std::uint16_t port() const { return port_; }

  // The next connection. Errors that concern one connection only (aborted, refused by a
  // protocol fault) are skipped; any other failure answers nothing.
  Task<std::optional<LoopbackStream>> accept();

 private:
  LoopbackListener(asio::ip::tcp::acceptor acceptor, std::uint16_t port)
      : acceptor_(std::move(acceptor)), port_(port) {}

  asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_;
};

}  // namespace tellora::platform
