// String types shared by every subsystem and the one exception base.
#pragma once

#include <exception>
#include <string>
#include <utility>

// CP932 text, or raw bytes where a routine says bytes.
using AnsiString = std::string;
// UTF-16 text.
using WideString = std::u16string;

// Base of every exception the system raises; the message is CP932 text.
class Exception : public std::exception {
public:
  explicit Exception(AnsiString message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }
  AnsiString Message;
};

// The silent abort: ends the running command without a message (the command runner swallows it).
class EAbort : public Exception {
public:
  EAbort() : Exception("Operation aborted") {}
};

[[noreturn]] inline void Abort() { throw EAbort(); }
