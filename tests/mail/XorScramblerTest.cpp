/*
 * Checks a stream scrambler whose second pass with the same settings restores the input. The cases
 * cover how password and sub key form the repeating key, how the key carries over from one buffer
 * to the next, and what is left after refused settings or a target that fills up. Scramble runs
 * one pass from string to string. One scrambler can serve several passes in a row, because each
 * Execute starts again at the beginning of the key.
 */
#include "mail/XorScrambler.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

// The main window's settings.
void UseMainSettings(TXorScrambler& x) {
  x.SetMode(XMD_SUBKEYALSO);
  x.SetPassword(XorScramblerKeys::MainPassword);
  x.SetSubKey(XorScramblerKeys::MainSubKey);
}

// For passes that must succeed: a false result is recorded as a failure here, so tests of a
// refused or cut-off pass call Execute themselves.
std::string Scramble(TXorScrambler& x, const std::string& in) {
  std::istringstream src(in);
  std::ostringstream dst;
  EXPECT_TRUE(x.Execute(src, dst));
  return dst.str();
}

// 131 is odd, so the values run through all 256 bytes, zero included, before they repeat: 07, 8A,
// 0D and so on.
std::string Bytes(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return s;
}

// Takes at most `room` bytes, then refuses.
class LimitedBuf : public std::streambuf {
public:
  explicit LimitedBuf(std::size_t room) : room_(room) {}
  std::string data;

protected:
  // With room for 1500 and 1000 bytes held, a write of 1000 takes 500. The smaller count makes
  // ostream::write set badbit, which is how the scrambler can notice. data never outgrows room_,
  // so the subtraction cannot wrap.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const auto take = std::min<std::streamsize>(n, static_cast<std::streamsize>(room_ - data.size()));
    data.append(s, static_cast<std::size_t>(take));
    return take;
  }
  int_type overflow(int_type) override { return traits_type::eof(); }

private:
  std::size_t room_;
};

}  // namespace

TEST(XorScrambler, RoundTripRestoresEveryLength) {
  for (const bool mainSettings : {false, true}) {
    for (const std::size_t n : {0u, 1u, 1025u, 2048u}) {
      SCOPED_TRACE(std::to_string(n) + (mainSettings ? " main" : " default"));
      TXorScrambler x;
      if (mainSettings) UseMainSettings(x);
      const std::string in = Bytes(n);
      const std::string scrambled = Scramble(x, in);
      ASSERT_EQ(scrambled.size(), n);
      // An empty input equals its scrambled form, so the difference is checked only from one byte
      // up.
      if (n > 0) {
        EXPECT_NE(scrambled, in);
      }
      EXPECT_EQ(Scramble(x, scrambled), in);
    }
  }
}

TEST(XorScrambler, ReadsFromTheCurrentPositionAndWritesAtTheTargetsPosition) {
  TXorScrambler x;
  std::istringstream src("skipSECRET");
  src.seekg(4);
  std::ostringstream dst("head");
  // A string stream built with a text starts writing at position 0; without this seek the output
  // would overwrite "head".
  dst.seekp(0, std::ios::end);
  ASSERT_TRUE(x.Execute(src, dst));
  const std::string out = dst.str();
  ASSERT_EQ(out.substr(0, 4), "head");
  EXPECT_EQ(Scramble(x, out.substr(4)), "SECRET");
}

TEST(XorScrambler, KeyPositionRunsOnAcrossBuffers) {
  TXorScrambler x;
  UseMainSettings(x);
  // If the buffer held a whole number of keys, restarting the key at each buffer would give the
  // same bytes and the checks below would prove nothing.
  ASSERT_NE(TXorScrambler::BufferSize % x.MakeKey().size(), 0u);
  const std::string in = Bytes(2 * TXorScrambler::BufferSize);
  const std::string whole = Scramble(x, in);
  const std::string first = Scramble(x, in.substr(0, TXorScrambler::BufferSize));
  const std::string second = Scramble(x, in.substr(TXorScrambler::BufferSize));
  EXPECT_EQ(whole.substr(0, TXorScrambler::BufferSize), first);
  EXPECT_NE(whole.substr(TXorScrambler::BufferSize), second);
}

// The sub key counts as decimal text, gets an X appended when it is as long as the password, and
// both repeat up to the least common multiple of their lengths. "ab" with 12 pairs with "12X", so
// the key has lcm(2, 3) = 6 bytes.
TEST(XorScrambler, KeyDerivation) {
  auto x2 = [](char a, char b) { return static_cast<char>(a ^ b); };
  struct Row {
    const char* name;
    TXorMode mode;
    std::string password;
    int subKey;
    std::string key;
  };
  const std::vector<Row> rows = {
      {"password-only-ignores-subkey", XMD_PASSWORDONLY, "abc", 12, "abc"},
      {"lcm-of-lengths", XMD_SUBKEYALSO, "abcd", 12, {x2('a', '1'), x2('b', '2'), x2('c', '1'), x2('d', '2')}},
      {"same-length-gets-X", XMD_SUBKEYALSO, "ab", 12,
       {x2('a', '1'), x2('b', '2'), x2('a', 'X'), x2('b', '1'), x2('a', '2'), x2('b', 'X')}},
      {"minus-sign-counts", XMD_SUBKEYALSO, "ab", -5,
       {x2('a', '-'), x2('b', '5'), x2('a', 'X'), x2('b', '-'), x2('a', '5'), x2('b', 'X')}},
      {"zero-subkey", XMD_SUBKEYALSO, "ab", 0, {x2('a', '0'), x2('b', '0')}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TXorScrambler x;
    x.SetMode(row.mode);
    x.SetPassword(row.password);
    x.SetSubKey(row.subKey);
    EXPECT_EQ(x.MakeKey(), row.key);
  }
}

TEST(XorScrambler, PrintableAsciiStaysPrintableWithTheMainSettings) {
  TXorScrambler x;
  UseMainSettings(x);
  const std::size_t keyLength = x.MakeKey().size();
  // Every printable character at every key position.
  std::string in;
  // Each run is as long as the key and so starts at key position 0, which brings its character to
  // every position.
  for (int c = 0x20; c <= 0x7E; ++c) in.append(keyLength, static_cast<char>(c));
  const std::string out = Scramble(x, in);
  ASSERT_EQ(out.size(), in.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto b = static_cast<unsigned char>(out[i]);
    // 0x7F is let through because flipping low bits can lead there from a printable character, as
    // 0x7E ^ 0x01 does.
    ASSERT_TRUE(b >= 0x20 && b <= 0x7F) << "byte " << i << " of '" << in[i] << "' became " << int(b);
  }
}

TEST(XorScrambler, GcdAndLcm) {
  struct Row {
    int a, b, gcd, lcm;
  };
  const std::vector<Row> rows = {
      {12, 18, 6, 36}, {18, 12, 6, 36}, {7, 13, 1, 91}, {11, 4, 1, 44}, {6, 6, 6, 6},
      {0, 5, 5, 0},    {5, 0, 5, 0},    {0, 0, 0, 0},   {1, 1, 1, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.a) + "," + std::to_string(r.b));
    EXPECT_EQ(GCD(r.a, r.b), r.gcd);
    EXPECT_EQ(LCM(r.a, r.b), r.lcm);
  }
  // Both numbers are prime, so the result would be their product 4295229443. Cut to 32 bits it is
  // 262147, a positive number that a test of the sign alone would let pass.
  EXPECT_THROW((void)LCM(65537, 65539), EIntOverflow);
}

TEST(XorScrambler, SettersRefuseBadValuesAndKeepTheOldOnes) {
  TXorScrambler x;
  x.SetMode(XMD_SUBKEYALSO);
  try {
    x.SetMode(static_cast<TXorMode>(2));
    FAIL() << "no EInvalidMode";
  } catch (const EInvalidMode& e) {
    EXPECT_EQ(e.Message, "Invalid Mode is intended to be setted.");
  }
  EXPECT_EQ(x.GetMode(), XMD_SUBKEYALSO);

  x.SetPassword("abc");
  try {
    // The setter has to throw before it stores anything, as the check after the handler expects
    // the old password.
    x.SetPassword("");
    FAIL() << "no EInvalidKey";
  } catch (const EInvalidKey& e) {
    EXPECT_EQ(e.Message, "Password-Length must be greater than 0 byte");
  }
  EXPECT_EQ(x.GetPassword(), "abc");
}

TEST(XorScrambler, CanExecuteFalseWritesNothingButRaisesOnExecute) {
  TXorScrambler x;
  x.CanExecute = false;
  int raised = 0;
  // The event comes once even though the pass is refused, so a handler cannot take it as a sign
  // that data was written.
  x.OnExecute = [&](TXorScrambler* sender, std::istream&, std::ostream&) {
    EXPECT_EQ(sender, &x);
    ++raised;
  };
  std::istringstream src("data");
  std::ostringstream dst;
  EXPECT_FALSE(x.Execute(src, dst));
  EXPECT_EQ(raised, 1);
  EXPECT_TRUE(dst.str().empty());
}

TEST(XorScrambler, ShortWriteReturnsFalseAndKeepsWhatWasWritten) {
  TXorScrambler x;
  const std::string in = Bytes(3000);
  LimitedBuf buf(1500);
  std::ostream dst(&buf);
  std::istringstream src(in);
  EXPECT_FALSE(x.Execute(src, dst));
  ASSERT_EQ(buf.data.size(), 1500u);
  // The same scrambler runs again after the failed pass, so this also shows that the failure
  // leaves no key position behind.
  EXPECT_EQ(buf.data, Scramble(x, in).substr(0, 1500));
}
