// POP3 answers read off a socket: one at a time on the caller's thread, or ahead on a thread of their own
// while the commands they answer are pipelined.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/Strings.h"
#include "platform/core/Tcp.h"

// What one multi-line answer may hold: `keep` bytes of text in at most `lines` lines. Past that a message is
// read on without being kept, up to `read` bytes in all, so the connection stays usable (TooBig); a listing
// (read no more than keep) is not: it is given up. `expect` is the size it will likely have, held from the start.
struct TPop3AnswerCap {
  std::size_t keep;
  std::size_t read;
  std::size_t lines;
  std::size_t expect = 0;
};

struct TPop3Answer {
  // TooBig: past its cap, read to its end and dropped. Failed: the connection is of no more use (io says why;
  // TooLong: a peer that kept sending past every cap).
  enum class TKind { Ok, Refused, TooBig, Failed };
  TKind Kind = TKind::Failed;
  tv::IoStatus Io = tv::IoStatus::Ok;
  AnsiString Status;  // the status line, without its line end
  // A multi-line answer's lines after the status line, each without one leading dot, joined by CR LF without
  // the last line end (empty for an empty body).
  AnsiString Text;
  long long Bytes = 0;  // as they came over the wire, line ends and terminator included
};

// Reads the answer to one command: a status line (within the cap of any reply) and, when multiLine and the
// status is "+OK", the lines up to the one that is a lone dot. Touches nothing but the socket; onBytes (may be
// empty) is told of every line as it comes, with its wire size.
[[nodiscard]] TPop3Answer ReadPop3Answer(tv::TcpClient& socket, std::chrono::milliseconds timeout, bool multiLine,
                                         const TPop3AnswerCap& cap, const std::function<void(long long)>& onBytes);

// Reads, on a thread of its own, the answers to commands written without waiting for each reply, in the order
// they were announced, so the socket is drained while its owner waits on other things. The owner writes the
// commands; it must not read the socket while the reader runs.
class TPop3Reader {
public:
  // Wait returns early each time the answer being read has grown by progressStep bytes.
  TPop3Reader(tv::TcpClient& socket, std::chrono::milliseconds timeout, long long progressStep);
  // Waits for the thread: the owner interrupts the socket first when answers are still due.
  ~TPop3Reader();
  TPop3Reader(const TPop3Reader&) = delete;
  TPop3Reader& operator=(const TPop3Reader&) = delete;

  // Announces the answer to a command about to be written. After a failed answer nothing more is read, and
  // nothing more is due.
  void Expect(bool multiLine, const TPop3AnswerCap& cap);
  // Waits until an answer is whole, or until the one being read has grown by the progress step since the last
  // return. Moves the whole answers, oldest first, to the end of out and returns the bytes read so far of the
  // answer in progress. Returns at once when no answer is due.
  long long Wait(std::vector<TPop3Answer>& out);
  // True while announced answers are not all handed out.
  [[nodiscard]] bool Due() const;

private:
  void Run();

  tv::TcpClient& FSocket;
  const std::chrono::milliseconds FTimeOut;
  const long long FProgressStep;
  mutable std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<std::pair<bool, TPop3AnswerCap>> FExpected;  // the first is being read
  std::vector<TPop3Answer> FReady;
  long long FLive = 0;      // bytes of the answer being read
  long long FLiveSeen = 0;  // what Wait last returned for it
  bool FStop = false;
  bool FStopped = false;  // a failed answer ended the reading
  std::thread FThread;
};
