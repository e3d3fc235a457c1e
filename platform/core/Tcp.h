// Blocking TCP client with time-outs, a line reader, and an interrupt that another thread can raise.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string_view>

#include "platform/core/Strings.h"

namespace tv {

// A connection that cannot be made, or breaks off while writing, or was interrupted while connecting or writing.
class SocketError : public Exception {
public:
  using Exception::Exception;
};

enum class IoStatus {
  Ok,
  TimedOut,     // nothing arrived within the time-out
  Closed,       // the peer closed the connection (or reset it)
  Interrupted,  // Interrupt was called
  TooLong,      // AppendLine: the line is longer than it may be; its rest is still unread
};

// One client connection. Reads wait on the socket and on an interrupt event together, so Interrupt (from
// any thread) ends a blocked read, connect or write at once; the interrupt stays raised for good, and every
// later read returns Interrupted and every connect or write throws.
class TcpClient {
public:
  // Longest line ReadLine accepts; a peer that sends more without a line end is broken or hostile.
  static constexpr std::size_t kMaxLine = 8 * 1024 * 1024;

  TcpClient();
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  // Resolves host (name, IPv4 or IPv6 text) and tries each address until one answers; the time-out covers
  // all of them (name lookup aside). Throws SocketError.
  void Connect(const AnsiString& host, int port, std::chrono::milliseconds timeout);
  [[nodiscard]] bool Connected() const noexcept { return fd_ >= 0; }
  void Close() noexcept;

  // Writes every byte (no SIGPIPE); throws SocketError on failure, time-out or interrupt.
  void Write(std::string_view data, std::chrono::milliseconds timeout);
  // What has arrived, buffered bytes first, else one read of at most max bytes after waiting for data.
  [[nodiscard]] IoStatus ReadAvailable(AnsiString& out, std::size_t max, std::chrono::milliseconds timeout);
  // One line up to LF (CR LF or LF), without its line end; the time-out covers the whole line. On Closed,
  // line holds the unterminated rest. Throws SocketError past kMaxLine.
  [[nodiscard]] IoStatus ReadLine(AnsiString& line, std::chrono::milliseconds timeout);
  // One line appended to *out (dropped when out is null) as it arrives, so a long line is held once. Past
  // maxLine bytes without a line end: TooLong, with the bytes read so far appended and the rest unread (a
  // later call goes on with it). On Closed the unterminated rest is appended.
  [[nodiscard]] IoStatus AppendLine(AnsiString* out, std::size_t maxLine, std::chrono::milliseconds timeout);

  // Safe from any thread, also while another thread is inside Connect, a read or Write.
  void Interrupt() noexcept;
  [[nodiscard]] bool Interrupted() const noexcept;

  // The local end as an address literal for SMTP: "[127.0.0.1]", "[IPv6:::1]"; empty when not connected.
  [[nodiscard]] AnsiString LocalAddressLiteral() const;

private:
  enum class Ready { Yes, TimedOut, Interrupted };
  Ready WaitFor(short events, std::chrono::steady_clock::time_point deadline) const;
  IoStatus Fill(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  int event_ = -1;  // eventfd, readable once interrupted: wakes a poll in progress
  std::atomic<bool> interrupted_{false};
  AnsiString buffer_;
  std::size_t pos_ = 0;  // start of the unread bytes in buffer_
};

}  // namespace tv
