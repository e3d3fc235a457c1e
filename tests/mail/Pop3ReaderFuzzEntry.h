// One fuzz input for the pipelined POP3 answer reader: a server writes the input's bytes at once and then falls
// silent or closes; the reader reads the answers to the commands the input announces, half of them after the first
// answers came, as a receive announces them (without looking whether one failed). The check: the reading ends
// within the time-out of the last byte, with the answers in order. Shared by the libFuzzer target and the replay
// test.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "mail/Pop3Reader.h"
#include "platform/core/Tcp.h"

namespace pop3_reader_fuzz {

// The input: byte 0 gives the number of commands (its low 3 bits, plus 1) and whether the server closes after
// writing (bit 3); one byte per command gives a multi-line answer (bit 0) and a small cap (bit 1); the rest is
// what the server writes.
struct Input {
  std::vector<std::pair<bool, TPop3AnswerCap>> commands;
  bool closes = false;
  std::string bytes;
};

inline Input Parse(const std::uint8_t* data, std::size_t size) {
  Input in;
  if (size == 0) return in;
  const std::size_t count = (data[0] & 7u) + 1;
  in.closes = (data[0] & 8u) != 0;
  std::size_t at = 1;
  for (std::size_t i = 0; i < count; ++i, ++at) {
    const std::uint8_t flags = at < size ? data[at] : 1;
    const bool multi = (flags & 1u) != 0;
    TPop3AnswerCap cap{};
    if (multi) cap = (flags & 2u) != 0 ? TPop3AnswerCap{16, 64, 8} : TPop3AnswerCap{1 << 16, 1 << 17, 1 << 12};
    in.commands.emplace_back(multi, cap);
  }
  if (at < size) in.bytes.assign(reinterpret_cast<const char*>(data + at), size - at);
  return in;
}

// Empty when the reader ended in time and in order, else what went wrong.
inline std::string ReadOne(const std::uint8_t* data, std::size_t size, std::chrono::milliseconds timeout) {
  const Input in = Parse(data, size);
  if (in.commands.empty()) return {};
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (listener >= 0) ::close(listener);
    return "no listener";
  }
  std::thread server([&] {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    if (!in.bytes.empty()) (void)::send(fd, in.bytes.data(), in.bytes.size(), MSG_NOSIGNAL);
    if (!in.closes) {
      // Silent until the client closes.
      char sink[256];
      while (::recv(fd, sink, sizeof sink, 0) > 0) {
      }
    }
    ::close(fd);
  });
  std::string fault;
  {
    tv::TcpClient socket;
    try {
      socket.Connect("127.0.0.1", ntohs(addr.sin_port), std::chrono::seconds(10));
    } catch (const tv::SocketError&) {
      ::shutdown(listener, SHUT_RDWR);  // ends the accept
      server.join();
      ::close(listener);
      return "no connection";
    }
    TPop3Reader reader(socket, timeout, 64);
    // Half the answers announced first, the rest once some came: as a pipelined receive announces them.
    const std::size_t first = (in.commands.size() + 1) / 2;
    for (std::size_t i = 0; i < first; ++i) reader.Expect(in.commands[i].first, in.commands[i].second);
    auto reading = std::async(std::launch::async, [&] {
      std::vector<TPop3Answer> answers;
      std::size_t announced = first;
      for (;;) {
        std::vector<TPop3Answer> got;
        (void)reader.Wait(got);
        for (auto& answer : got) answers.push_back(std::move(answer));
        for (; announced < in.commands.size(); ++announced)
          reader.Expect(in.commands[announced].first, in.commands[announced].second);
        if (!reader.Due()) break;
      }
      std::string problem;
      for (std::size_t i = 0; i + 1 < answers.size(); ++i)
        if (answers[i].Kind == TPop3Answer::TKind::Failed) problem = "an answer after a failed one";
      if (answers.size() > in.commands.size()) problem = "more answers than commands";
      if (answers.size() < in.commands.size() &&
          (answers.empty() || answers.back().Kind != TPop3Answer::TKind::Failed))
        problem = "answers missing without a failure";
      return problem;
    });
    // Every byte is there at once: one time-out of silence ends the reading. The rest is room for a loaded
    // machine; a reader that waits on after its time-out never gets here.
    if (reading.wait_for(timeout + std::chrono::seconds(20)) != std::future_status::ready) {
      fault = "the reader waited past its time-out";
      socket.Interrupt();
    }
    const std::string problem = reading.get();
    if (fault.empty()) fault = problem;
    if (reader.Due()) socket.Interrupt();
  }
  server.join();
  ::close(listener);
  return fault;
}

}  // namespace pop3_reader_fuzz
