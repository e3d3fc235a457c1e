// Blocking TCP client over non-blocking sockets: every wait is a poll on the socket and the interrupt event.
#include "platform/core/Tcp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

namespace tv {

namespace {

using Clock = std::chrono::steady_clock;

// strerrordesc_np gives null for a number it does not know; the number itself then goes into the
// text, as in "socket: error 9999".
AnsiString ErrorText(const char* what, int error) {
  const char* desc = strerrordesc_np(error);
  return AnsiString(what) + ": " + (desc ? desc : "error " + std::to_string(error));
}

// Rounds up, so 0.3 ms left becomes a 1 ms poll; rounding down to 0 would make WaitFor spin until
// the deadline. A past deadline gives 0, with which poll still looks once. The cap at INT_MAX is
// there because poll takes an int.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

}  // namespace

// The event is non-blocking so that the write in Interrupt cannot hang, and it belongs to the
// object rather than to one connection.
TcpClient::TcpClient() : event_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (event_ < 0) throw SocketError(ErrorText("eventfd", errno));
}

TcpClient::~TcpClient() {
  Close();
  ::close(event_);
}

// Unread bytes go with the socket, or the next connection would start with the tail of the last
// one. The event and interrupted_ are left alone, so an interrupt outlives a reconnect.
void TcpClient::Close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
  pos_ = 0;
}

void TcpClient::Interrupt() noexcept {
  // Set before the event is written, so a thread woken by the event already finds the flag true.
  // The event is not read back anywhere here, so it stays readable and ends later waits at once
  // too.
  interrupted_ = true;
  const std::uint64_t one = 1;
  // The event counter only grows; a failed write means it is already far from zero.
  [[maybe_unused]] const auto n = ::write(event_, &one, sizeof one);
}

bool TcpClient::Interrupted() const noexcept { return interrupted_; }

// Each pass works out the remaining time anew, so signals do not stretch the wait. The interrupt
// is tested before the socket and wins when both are ready.
TcpClient::Ready TcpClient::WaitFor(short events, Clock::time_point deadline) const {
  for (;;) {
    pollfd p[2] = {{fd_, events, 0}, {event_, POLLIN, 0}};
    const int n = ::poll(p, 2, MillisecondsLeft(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (p[1].revents & POLLIN) return Ready::Interrupted;
    if (n > 0 && p[0].revents) return Ready::Yes;  // readiness, or an error the next call reports
    // A wait cut to INT_MAX can end before the deadline; the loop then polls again.
    if (n == 0 && Clock::now() >= deadline) return Ready::TimedOut;
    if (n < 0) return Ready::Yes;  // let the socket call itself report the failure
  }
}

void TcpClient::Connect(const AnsiString& host, int port, std::chrono::milliseconds timeout) {
  Close();
  if (Interrupted()) throw SocketError("connect: interrupted");
  if (host.empty()) throw SocketError("connect: no host name");
  if (port < 1 || port > 65535) throw SocketError("connect: bad port " + std::to_string(port));
  // Taken before the lookup, which getaddrinfo does without watching the deadline or the event:
  // with a 5 s time-out, a lookup of 2 s leaves 3 s for all the addresses together.
  const auto deadline = Clock::now() + timeout;

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
  if (rc != 0) throw SocketError("connect: " + host + ": " + ::gai_strerror(rc));

  // Stands only if the list is empty; otherwise the error of the last address tried replaces it.
  AnsiString failure = "connect: " + host + ": no address";
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    // Non-blocking, so connect returns EINPROGRESS and the waiting is left to WaitFor, where
    // Interrupt can end it.
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      failure = ErrorText("socket", errno);
      continue;
    }
    int error = 0;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      error = errno;
      if (error == EINPROGRESS) {
        fd_ = fd;  // WaitFor polls fd_
        const Ready r = WaitFor(POLLOUT, deadline);
        // Until the outcome is known the descriptor belongs to this loop; leaving it in fd_ would
        // make Connected true for a socket that may be closed just below.
        fd_ = -1;
        // A time-out or interrupt ends the whole call, since the addresses share one deadline.
        if (r != Ready::Yes) {
          ::close(fd);
          ::freeaddrinfo(list);
          throw SocketError(r == Ready::Interrupted ? "connect: interrupted" : "connect: " + host + ": timed out");
        }
        socklen_t len = sizeof error;
        // A refused connection also wakes the poll, so readiness alone proves nothing. SO_ERROR
        // holds the result: 0 is connected, while ECONNREFUSED, say, moves on to the next address.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
      }
    }
    if (error == 0) {
      fd_ = fd;
      ::freeaddrinfo(list);
      return;
    }
    ::close(fd);
    failure = ErrorText(("connect: " + host).c_str(), error);
  }
  ::freeaddrinfo(list);
  throw SocketError(failure);
}

// Sends first and waits only when the socket takes no more. If send accepts 60,000 of 100,000
// bytes, the next pass offers the other 40,000 under the same deadline. After an exception part of
// the data may already have gone out.
void TcpClient::Write(std::string_view data, std::chrono::milliseconds timeout) {
  if (interrupted_) throw SocketError("write: interrupted");
  if (fd_ < 0) throw SocketError("write: not connected");
  const auto deadline = Clock::now() + timeout;
  while (!data.empty()) {
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) throw SocketError(ErrorText("write", errno));
    switch (WaitFor(POLLOUT, deadline)) {
      case Ready::Yes: break;
      case Ready::TimedOut: throw SocketError("write: timed out");
      case Ready::Interrupted: throw SocketError("write: interrupted");
    }
  }
}

// The one place that receives. It adds a single chunk behind the unread bytes and drops the
// consumed ones, so offsets counted from pos_ stay valid across a call but absolute positions in
// buffer_ do not.
IoStatus TcpClient::Fill(Clock::time_point deadline) {
  if (fd_ < 0) return IoStatus::Closed;
  for (;;) {
    switch (WaitFor(POLLIN, deadline)) {
      case Ready::Yes: break;
      case Ready::TimedOut: return IoStatus::TimedOut;
      case Ready::Interrupted: return IoStatus::Interrupted;
    }
    char chunk[16384];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0) {
#ifdef TCP_QUICKACK
      // Linux falls back to delayed acknowledgements; a peer that writes its reply in small pieces would
      // then wait up to 40 ms for each of ours.
      const int on = 1;
      (void)::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
      buffer_.erase(0, pos_);
      pos_ = 0;
      buffer_.append(chunk, static_cast<std::size_t>(n));
      return IoStatus::Ok;
    }
    // A wake-up without data is no end of stream; wait again with the time that is left.
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return IoStatus::Closed;  // end of stream, or a reset: either way the connection is gone
  }
}

IoStatus TcpClient::ReadAvailable(AnsiString& out, std::size_t max, std::chrono::milliseconds timeout) {
  out.clear();
  if (interrupted_) return IoStatus::Interrupted;
  if (pos_ == buffer_.size()) {
    const IoStatus s = Fill(Clock::now() + timeout);
    if (s != IoStatus::Ok) return s;
  }
  // A receive may have brought more than max: with 25 bytes unread and max 10, this call hands out
  // 10 and the next gets the other 15 without touching the socket.
  const std::size_t n = std::min(max, buffer_.size() - pos_);
  out.assign(buffer_, pos_, n);
  pos_ += n;
  return IoStatus::Ok;
}

IoStatus TcpClient::ReadLine(AnsiString& line, std::chrono::milliseconds timeout) {
  line.clear();
  if (interrupted_) return IoStatus::Interrupted;
  const auto deadline = Clock::now() + timeout;
  // Counted from pos_, because Fill moves the unread bytes to the front.
  std::size_t scanned = 0;  // unread bytes already searched for LF
  for (;;) {
    const std::size_t lf = buffer_.find('\n', pos_ + scanned);
    if (lf != AnsiString::npos) {
      std::size_t end = lf;
      // The test against pos_ keeps an empty line from looking at a byte that was consumed
      // earlier.
      if (end > pos_ && buffer_[end - 1] == '\r') --end;
      line.assign(buffer_, pos_, end - pos_);
      pos_ = lf + 1;
      return IoStatus::Ok;
    }
    scanned = buffer_.size() - pos_;
    if (scanned > kMaxLine) throw SocketError("read: line too long");
    const IoStatus s = Fill(deadline);
    if (s == IoStatus::Closed) {
      // The rest is handed over as it is, a final CR included, and marked as read, so a further
      // call gives an empty line and Closed.
      line.assign(buffer_, pos_, AnsiString::npos);
      pos_ = buffer_.size();
      return s;
    }
    if (s != IoStatus::Ok) return s;  // the part read so far stays for the next call
  }
}

// Moves bytes to out on every pass instead of collecting the line in buffer_. After a time-out the
// part received is therefore already in out, and the next call counts its length from 0.
IoStatus TcpClient::AppendLine(AnsiString* out, std::size_t maxLine, std::chrono::milliseconds timeout) {
  if (interrupted_) return IoStatus::Interrupted;
  const auto deadline = Clock::now() + timeout;
  std::size_t length = 0;  // bytes of this line taken so far
  bool endsInCr = false;   // the last byte taken was a CR (it may belong to the line end)
  for (;;) {
    if (pos_ < buffer_.size()) {
      const std::size_t lf = buffer_.find('\n', pos_);
      if (lf != AnsiString::npos) {
        std::size_t take = lf - pos_;
        // If "abc\r" came in one read and "\n" in the next, take is 0 and the CR already sits at
        // the end of out, so it is removed there.
        bool dropCr = false;  // a CR taken by an earlier read is the line end's
        if (take > 0 && buffer_[lf - 1] == '\r')
          --take;
        else if (take == 0 && endsInCr)
          dropCr = true;
        if (length + take - (dropCr ? 1 : 0) <= maxLine) {
          if (out) {
            out->append(buffer_, pos_, take);
            if (dropCr) out->pop_back();
          }
          pos_ = lf + 1;
          return IoStatus::Ok;
        }
      }
      // When an LF was found, this point is reached only by a line over the limit. With maxLine 5,
      // "abcdefgh" gives "abcde" and TooLong, and "fgh" stays unread.
      const std::size_t stop = lf == AnsiString::npos ? buffer_.size() : lf;
      std::size_t take = stop - pos_;
      const bool tooLong = length + take > maxLine;
      // Cannot wrap below zero: length never exceeds maxLine when a pass begins.
      if (tooLong) take = maxLine - length;
      if (out) out->append(buffer_, pos_, take);
      if (take > 0) endsInCr = buffer_[pos_ + take - 1] == '\r';
      pos_ += take;
      length += take;
      if (tooLong) return IoStatus::TooLong;
    }
    const IoStatus s = Fill(deadline);
    if (s != IoStatus::Ok) return s;  // on Closed everything buffered is already appended
  }
}

AnsiString TcpClient::LocalAddressLiteral() const {
  if (fd_ < 0) return {};
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    const auto* sin = reinterpret_cast<const sockaddr_in*>(&ss);
    if (!::inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) return {};
    return "[" + AnsiString(text) + "]";
  }
  if (ss.ss_family == AF_INET6) {
    const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(&ss);
    if (IN6_IS_ADDR_V4MAPPED(&sin6->sin6_addr)) {
      if (!::inet_ntop(AF_INET, &sin6->sin6_addr.s6_addr[12], text, sizeof text)) return {};
      return "[" + AnsiString(text) + "]";
    }
    if (!::inet_ntop(AF_INET6, &sin6->sin6_addr, text, sizeof text)) return {};
    return "[IPv6:" + AnsiString(text) + "]";
  }
  return {};
}

}  // namespace tv
