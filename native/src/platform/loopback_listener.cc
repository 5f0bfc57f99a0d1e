/*
 * Opens a listening socket on the loopback address, waits for connections and wraps each in a
 * stream whose reads and writes are coroutines. Descriptors are made by direct system calls and
 * then assigned to asio objects, which own them from there on. Failures come back as null, nullopt
 * or false through error codes.
 */
#include "platform/loopback_listener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cerrno>

namespace tellora::platform {

namespace {

// accept(2)'s errors that concern the one pending connection: the listener goes on.
bool is_connection_error(int error) {
  switch (error) {
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    // A connection can vanish between the wait and accept4, which then answers EAGAIN; the accept
    // loop just waits again.
    case EAGAIN:
    case EINTR:
    case EPERM:
      return true;
    default:
      return false;
  }
}

}  // namespace

Task<std::optional<std::size_t>> LoopbackStream::read_some(char* buffer, std::size_t size) {
  asio::error_code error;
  std::size_t count = co_await socket_.async_read_some(
      asio::buffer(buffer, size), asio::redirect_error(asio::use_awaitable, error));
  // The end of the stream arrives as an error too, so it is told apart before the general check.
  if (error == asio::error::eof) co_return std::size_t{0};
  if (error) co_return std::nullopt;
  co_return count;
}

Task<bool> LoopbackStream::write_all(std::string_view bytes) {
  asio::error_code error;
  co_await asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()),
                             asio::redirect_error(asio::use_awaitable, error));
  co_return !error;
}

void LoopbackStream::shutdown_send() {
  asio::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

std::unique_ptr<LoopbackListener> LoopbackListener::open(const asio::any_io_executor& executor) {
  // Setting the flags at creation leaves no moment in which another thread's fork and exec could
  // inherit the descriptor.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  asio::ip::tcp::acceptor acceptor(executor);
  asio::error_code error;
  acceptor.assign(asio::ip::tcp::v4(), fd, error);
  // A failed assign leaves the descriptor with this function; after a successful one the acceptor
  // closes it on the early returns below.
  if (error) {
    ::close(fd);
    return nullptr;
  }
  acceptor.bind({asio::ip::address_v4::loopback(), 0}, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  // The address is asked for only without an earlier error, because local_endpoint would overwrite
  // a failed bind or listen with its own result.
  auto local = error ? asio::ip::tcp::endpoint() : acceptor.local_endpoint(error);
  if (error || local.port() == 0) return nullptr;
  return std::unique_ptr<LoopbackListener>(new LoopbackListener(std::move(acceptor), local.port()));
}

Task<std::optional<LoopbackStream>> LoopbackListener::accept() {
  for (;;) {
    asio::error_code error;
    // This waits for readiness only, so that accept4 below can take the connection and set
    // close-on-exec in one step.
    co_await acceptor_.async_wait(asio::socket_base::wait_read,
                                  asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return std::nullopt;
    int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (is_connection_error(errno)) continue;
      co_return std::nullopt;
    }
    asio::ip::tcp::socket socket(acceptor_.get_executor());
    socket.assign(asio::ip::tcp::v4(), fd, error);
    if (error) {
      ::close(fd);
      continue;
    }
    co_return LoopbackStream(std::move(socket));
  }
}

}  // namespace tellora::platform
