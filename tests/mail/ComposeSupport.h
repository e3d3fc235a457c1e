// Shared pieces of the composition tests: a fixed clock, a fixed time zone, a temporary directory and
// Python's email package as the outside reader of what we compose.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/DateTime.h"
#include "tests/mail/CodecOracle.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TempDir.h"

namespace compose_test {

using tvtest::ScopedTimeZone;
using tvtest::TempDir;

// Fixes the clock for one scope.
class ScopedClock {
public:
  // The lambda keeps its own copy of the time, so the clock hook stays valid however long it is
  // held.
  explicit ScopedClock(std::int64_t unixTime) {
    tv::SetClockForTests([unixTime] { return unixTime; });
  }
  // Installs an empty function, not the hook that was there before, so scopes do not nest: the end
  // of an inner ScopedClock also ends the fixed time of the outer one.
  ~ScopedClock() { tv::SetClockForTests({}); }
  // A copy would clear the hook in its own destructor while the first object is still in scope.
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

using codec_oracle::Hex;
using codec_oracle::RunPython;
using codec_oracle::Unhex;

// What Python's email package (policy=default) reads from one message. Texts are UTF-8.
struct TPyMail {
  // A vector rather than a map, so that repeated fields and their order survive; Count relies on
  // the repeats.
  std::vector<std::pair<std::string, std::string>> Headers;  // name as written, value as str()
  // The keys are the lower-case names the script asks for. A field that is absent or has no
  // address gets no entry, so at() throws for it.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> Addresses;  // field -> (name, addr)
  std::string Body;            // get_body(plain).get_content(), "\n" line ends
  std::string BodyCharset;     // its declared charset
  struct TAttachment {
    std::string ContentType;
    std::string FileName;      // get_filename(), "-" when None
    std::string Bytes;         // the decoded payload
    std::string RawParam;      // the raw "name" parameter bytes of Content-Type
  };
  std::vector<TAttachment> Attachments;
  // The script adds the message's own defects to those of walk(), which begins with the message
  // itself: one defect at the top level gives 2, and 0 means none in any part.
  int Defects = 0;
  bool ParseError = false;

  // Only the stored name is lowered, so the argument must already be lower case: Count("Subject")
  // is 0 whatever the message holds.
  [[nodiscard]] int Count(const std::string& lowerName) const {
    int n = 0;
    for (const auto& [name, value] : Headers) {
      std::string lower = name;
      // The cast matters for bytes above 0x7F: std::tolower is undefined for a negative char.
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower == lowerName) ++n;
    }
    return n;
  }
  // Gives the first match. An absent field and a field with an empty value both come back empty;
  // Count tells them apart.
  [[nodiscard]] std::string Header(const std::string& lowerName) const {
    for (const auto& [name, value] : Headers) {
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower == lowerName) return value;
    }
    return {};
  }
};

// Reads every message with Python's email package in one child run.
inline std::vector<TPyMail> ReadWithPython(const std::vector<std::string>& messages) {
  // The script answers in lines of a tag and words. Values travel as hex, so blanks and line ends
  // inside them cannot split a word, and "-" stands for an empty value, which would otherwise
  // vanish and shift the words after it. MSG is printed before parsing, so a message that raises
  // still gets its entry, with whatever was printed before the E line.
  static const char* kScript = R"PY(
import sys, binascii
from email import message_from_bytes, policy
h = lambda s: binascii.hexlify(s.encode('utf-8', 'surrogateescape')).decode() or '-'
hb = lambda b: binascii.hexlify(b).decode() or '-'
for line in sys.stdin.read().split():
    raw = binascii.unhexlify(line)
    print('MSG')
    try:
        m = message_from_bytes(raw, policy=policy.default)
        for k, v in m.items():
            print('H', h(k), h(str(v)))
        for f in ('from', 'to', 'cc', 'bcc', 'reply-to'):
            if m[f] is not None:
                for a in m[f].addresses:
                    print('A', f, h(a.display_name), h(a.addr_spec))
        b = m.get_body(('plain',))
        if b is not None:
            print('B', h(b.get_content()), h(b.get_content_charset() or ''))
        parts = m.iter_attachments() if m.is_multipart() else []
        for p in parts:
            payload = p.get_payload(decode=True)
            if payload is None:
                payload = p.as_bytes().split(b'\n\n', 1)[-1] if p.get_content_type() == 'message/rfc822' else b''
            name = p.get_filename()
            rawname = p.get_param('name', header='content-type')
            rawname = rawname if isinstance(rawname, str) else ''
            print('P', h(p.get_content_type()), h(name) if name is not None else '-', hb(payload), h(rawname))
        print('D', len(m.defects) + sum(len(p.defects) for p in m.walk()))
    except Exception as e:
        print('E', h(repr(e)))
)PY";
  std::string input;
  // One hex word per message, which the script's split() separates again.
  for (const std::string& m : messages) input += Hex(m) + "\n";
  const std::string out = RunPython(kScript, input);
  std::vector<TPyMail> mails;
  std::istringstream lines(out);
  auto field = [](const std::string& hex) { return hex == "-" ? std::string() : Unhex(hex); };
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string tag;
    words >> tag;
    if (tag == "MSG") {
      mails.emplace_back();
      continue;
    }
    // Output ahead of the first MSG belongs to no message.
    if (mails.empty()) continue;
    TPyMail& m = mails.back();
    std::string a, b, c, d;
    if (tag == "H") {
      words >> a >> b;
      m.Headers.emplace_back(field(a), field(b));
    } else if (tag == "A") {
      words >> a >> b >> c;
      // The field name is the one word sent as plain text, so it is not passed through field().
      m.Addresses[a].emplace_back(field(b), field(c));
    } else if (tag == "B") {
      words >> a >> b;
      m.Body = field(a);
      m.BodyCharset = field(b);
    } else if (tag == "P") {
      words >> a >> b >> c >> d;
      // The name keeps its "-" instead of becoming empty. The script's h() also writes "-" for an
      // empty name, so None and an empty name look the same here.
      m.Attachments.push_back({field(a), b == "-" ? "-" : Unhex(b), field(c), field(d)});
    } else if (tag == "D") {
      words >> m.Defects;
    } else if (tag == "E") {
      m.ParseError = true;
    }
  }
  EXPECT_EQ(mails.size(), messages.size()) << out;
  // After a mismatch has been reported, callers can still index the result by message without
  // running past its end.
  mails.resize(messages.size());
  return mails;
}

}  // namespace compose_test
