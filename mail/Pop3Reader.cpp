// POP3 answers: one read on the caller's thread, or many read ahead by a thread of their own.
#include "mail/Pop3Reader.h"

#include <algorithm>

#include "mail/TCPThread.h"

namespace {

TPop3Answer Failed(TPop3Answer answer, tv::IoStatus io) {
  answer.Kind = TPop3Answer::TKind::Failed;
  answer.Io = io;
  return answer;
}

// Reads and drops the rest of an answer (the rest of a line first when inLine) up to its lone dot, holding one
// piece at a time; more than budget bytes give the connection up.
TPop3Answer SkipToTerminator(tv::TcpClient& socket, std::chrono::milliseconds timeout, TPop3Answer answer,
                             bool inLine, std::size_t budget, const std::function<void(long long)>& onBytes) {
  AnsiString piece;
  std::size_t read = 0;
  for (;;) {
    piece.clear();
    const tv::IoStatus io = socket.AppendLine(&piece, 64 * 1024, timeout);
    if (io != tv::IoStatus::Ok && io != tv::IoStatus::TooLong) return Failed(std::move(answer), io);
    const long long wire = static_cast<long long>(piece.size()) + (io == tv::IoStatus::Ok ? 2 : 0);
    answer.Bytes += wire;
    if (onBytes) onBytes(wire);
    if (io == tv::IoStatus::Ok && !inLine && piece == ".") {
      answer.Kind = TPop3Answer::TKind::TooBig;
      return answer;
    }
    inLine = io == tv::IoStatus::TooLong;
    read += piece.size() + (inLine ? 0 : 2);
    if (read > budget) return Failed(std::move(answer), tv::IoStatus::TooLong);
  }
}

}  // namespace

TPop3Answer ReadPop3Answer(tv::TcpClient& socket, std::chrono::milliseconds timeout, bool multiLine,
                           const TPop3AnswerCap& cap, const std::function<void(long long)>& onBytes) {
  TPop3Answer answer;
  const tv::IoStatus status = socket.AppendLine(&answer.Status, TTCPThread::kMaxReply, timeout);
  if (status != tv::IoStatus::Ok) return Failed(std::move(answer), status);
  answer.Bytes = static_cast<long long>(answer.Status.size()) + 2;
  if (onBytes) onBytes(answer.Bytes);
  if (!ReplyHasCode(answer.Status, "+ok")) {
    answer.Kind = TPop3Answer::TKind::Refused;
    return answer;
  }
  answer.Kind = TPop3Answer::TKind::Ok;
  if (!multiLine) return answer;

  AnsiString& text = answer.Text;
  // Held once at the size it will likely have: growing a large message by doubling could cost twice that.
  text.reserve(std::min(cap.expect, cap.keep) + 3);
  // partial: the bytes of a line cut at the cap, which the count does not hold yet.
  const auto over = [&](bool inLine, std::size_t partial) {
    answer.Bytes += static_cast<long long>(partial);
    if (onBytes && partial > 0) onBytes(static_cast<long long>(partial));
    if (cap.read <= cap.keep) return Failed(std::move(answer), tv::IoStatus::TooLong);
    const std::size_t kept = text.size();
    text.clear();
    text.shrink_to_fit();
    return SkipToTerminator(socket, timeout, std::move(answer), inLine, cap.read - std::min(cap.read, kept),
                            onBytes);
  };
  std::size_t lines = 0;
  bool first = true;
  for (;;) {
    const std::size_t start = text.size() + (first ? 0 : 2);
    if (!first) text += "\r\n";
    // One byte more than is left, so that the terminator is read even when the text is full.
    const std::size_t room = (cap.keep > start ? cap.keep - start : 0) + 1;
    const tv::IoStatus io = socket.AppendLine(&text, room, timeout);
    if (io == tv::IoStatus::TooLong) return over(true, text.size() - start);
    if (io != tv::IoStatus::Ok) return Failed(std::move(answer), io);
    const std::size_t length = text.size() - start;
    answer.Bytes += static_cast<long long>(length) + 2;
    if (onBytes) onBytes(static_cast<long long>(length) + 2);
    if (length == 1 && text[start] == '.') {
      text.resize(first ? 0 : start - 2);
      return answer;
    }
    first = false;
    if (length > 0 && text[start] == '.') text.erase(start, 1);
    if (text.size() > cap.keep || ++lines > cap.lines) return over(false, 0);
  }
}

// ---- TPop3Reader -----------------------------------------------------------------------------------------

TPop3Reader::TPop3Reader(tv::TcpClient& socket, std::chrono::milliseconds timeout, long long progressStep)
    : FSocket(socket), FTimeOut(timeout), FProgressStep(progressStep), FThread([this] { Run(); }) {}

TPop3Reader::~TPop3Reader() {
  {
    std::lock_guard lock(FMutex);
    FStop = true;
  }
  FChanged.notify_all();
  FThread.join();
}

void TPop3Reader::Expect(bool multiLine, const TPop3AnswerCap& cap) {
  {
    std::lock_guard lock(FMutex);
    if (FStopped) return;  // nothing more is read: the answer would never be due
    FExpected.emplace_back(multiLine, cap);
  }
  FChanged.notify_all();
}

long long TPop3Reader::Wait(std::vector<TPop3Answer>& out) {
  std::unique_lock lock(FMutex);
  // With nothing due no answer will come: it returns at once.
  FChanged.wait(lock, [&] { return !FReady.empty() || FExpected.empty() || FLive - FLiveSeen >= FProgressStep; });
  for (auto& answer : FReady) out.push_back(std::move(answer));
  FReady.clear();
  FLiveSeen = FLive;
  return FLive;
}

bool TPop3Reader::Due() const {
  std::lock_guard lock(FMutex);
  return !FExpected.empty() || !FReady.empty();
}

void TPop3Reader::Run() {
  for (;;) {
    bool multiLine;
    TPop3AnswerCap cap;
    {
      std::unique_lock lock(FMutex);
      FChanged.wait(lock, [&] { return !FExpected.empty() || FStop; });
      if (FExpected.empty()) return;
      multiLine = FExpected.front().first;
      cap = FExpected.front().second;
    }
    // Only the bytes of the answer are shared, and the owner hears of them in steps it chooses.
    TPop3Answer answer = ReadPop3Answer(FSocket, FTimeOut, multiLine, cap, [this](long long bytes) {
      bool wake;
      {
        std::lock_guard lock(FMutex);
        FLive += bytes;
        wake = FLive - FLiveSeen >= FProgressStep;
      }
      if (wake) FChanged.notify_all();
    });
    const bool failed = answer.Kind == TPop3Answer::TKind::Failed;
    {
      std::lock_guard lock(FMutex);
      FExpected.pop_front();
      FReady.push_back(std::move(answer));
      FLive = FLiveSeen = 0;
      if (failed) {
        FExpected.clear();
        FStopped = true;
      }
    }
    FChanged.notify_all();
    if (failed) return;
  }
}
