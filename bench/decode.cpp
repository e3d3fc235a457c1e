// Decoding 1,000 generated mails held in memory: ours (SetSource + Decode) against GMime 3 doing the same work
// (parse, every text part converted, every attachment decoded to a file under one tmpfs directory), and the
// display pair, where attachments are only named (empty files) and not decoded.
//
// Closing note: mails/s = items_per_second, MB/s = bytes_per_second / 1e6 of each benchmark; the ratio of a
// pair is Ours / GMime.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "mail/QelMime.h"
#include "mail/QelMimeUtils.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"

#ifdef TARVO_HAVE_GMIME
#include <gmime/gmime.h>
#endif

namespace {

// Times MIME decoding of a generated set of 1,000 mails, with our decoder and, where GMime is
// built in, with GMime. Corpus() builds the mails once and every benchmark reads that same set.
// Each pass first empties the output directory with the clock stopped, then decodes all mails;
// Finish reports the rates and removes the directory. The display flag chooses between writing
// attachments out decoded and creating them as empty files.
struct TCorpus {
  std::vector<std::string> mails;
  std::int64_t bytes = 0;
};

// Breaks Base64 into CRLF lines of 76 characters. The reserve allows two bytes per full line and
// two for a shorter last one: 100 bytes give 136 characters, and 136 + 2 + 2 = 140 is the exact
// size.
std::string Base64Lines(const std::string& bytes) {
  const std::string flat = Base64Encode(bytes);
  std::string out;
  out.reserve(flat.size() + flat.size() / 76 * 2 + 2);
  for (std::size_t i = 0; i < flat.size(); i += 76) out += flat.substr(i, 76) + "\r\n";
  return out;
}

// Mostly 2-50 KB of Japanese text in ISO-2022-JP, UTF-8 or Shift_JIS; every fourth mail multipart with 1-3
// Base64 attachments of 10-500 KB; every hundredth of those with one of 2-5 MB. Fixed seed.
const TCorpus& Corpus() {
  static const TCorpus corpus = [] {
    TCorpus c;
    // All sizes and contents are drawn from this one generator, so adding, removing or moving a
    // draw changes every later mail and makes results incomparable with earlier runs.
    std::mt19937 rng(20240102);
    const std::u16string pool =
        u"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん"
        u"日本語文章会議資料添付確認送信受信予定連絡今週来週担当者様宜敷御願申上候";
    // bytes is measured in UTF-16, not in the encoded mail. A line is 34 + 10 = 44 units or 88
    // bytes, so asking for 2048 gives 24 lines, 2112 bytes. The pool has one unit per character,
    // so indexing cannot split one.
    auto text = [&](std::size_t bytes) {
      std::u16string t;
      while (t.size() * 2 < bytes) {
        for (int k = 0; k < 34; ++k) t += pool[rng() % pool.size()];
        t += u"ABC 123.\r\n";
      }
      return t;
    };
    auto randomBytes = [&](std::size_t n) {
      std::string b(n, '\0');
      for (char& ch : b) ch = static_cast<char>(rng());
      return b;
    };
    const char* charsets[] = {"ISO-2022-JP", "UTF-8", "Shift_JIS"};
    for (int i = 0; i < 1000; ++i) {
      // The character set cycles by three and multipart mails by four, so the multipart ones take
      // turns through all three sets: mail 0 has the first, 4 the second, 8 the third.
      const int cs = i % 3;
      const std::u16string body = text(2048 + rng() % (48 * 1024));
      // The order of these cases must match charsets, which supplies the declared name; 50220 is
      // the code page of ISO-2022-JP.
      std::string encoded = cs == 0 ? tv::FromWide(50220, body) : cs == 1 ? tv::Utf16ToUtf8(body) : tv::FromWide(932, body);
      std::string head = "From: sender" + std::to_string(i) + "@example.jp\r\nTo: rcpt@example.jp\r\nSubject: mail " +
                         std::to_string(i) + "\r\nMessage-ID: <bench." + std::to_string(i) +
                         "@example.jp>\r\nDate: Tue, 02 Jan 2024 03:04:05 +0900\r\nMIME-Version: 1.0\r\n";
      const std::string textHeader = std::string("Content-Type: text/plain; charset=") + charsets[cs] +
                                     "\r\nContent-Transfer-Encoding: " + (cs == 0 ? "7bit" : "8bit") + "\r\n";
      std::string mail;
      if (i % 4 != 0) {
        mail = head + textHeader + "\r\n" + encoded;
      } else {
        // The boundary cannot turn up inside an attachment, since the Base64 alphabet has no
        // hyphen.
        mail = head + "Content-Type: multipart/mixed; boundary=\"bench-b\"\r\n\r\n--bench-b\r\n" + textHeader + "\r\n" +
               encoded + "\r\n";
        const int count = 1 + static_cast<int>(rng() % 3);
        for (int k = 0; k < count; ++k) {
          std::size_t size = 10 * 1024 + rng() % (490 * 1024);
          // Applies to mails 0, 100 and so on to 900, ten in all, and to their first attachment: 2
          // MiB up to just under 5 MiB.
          if (i % 100 == 0 && k == 0) size = 2 * 1024 * 1024 + rng() % (3 * 1024 * 1024);
          mail += "--bench-b\r\nContent-Type: application/octet-stream; name=\"file" + std::to_string(k) +
                  ".bin\"\r\nContent-Disposition: attachment; filename=\"file" + std::to_string(k) +
                  ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(randomBytes(size));
        }
        mail += "--bench-b--\r\n";
      }
      // Must stay ahead of the move below, which leaves mail without a dependable size.
      c.bytes += static_cast<std::int64_t>(mail.size());
      c.mails.push_back(std::move(mail));
    }
    return c;
  }();
  return corpus;
}

// The name is made once per process and kept. After Finish deletes the directory, ResetOutput
// creates it again under the same name. /dev/shm keeps disk speed out of the figures where it
// exists.
std::string OutputRoot() {
  static const std::string root = [] {
    std::string pattern = (tv::DirectoryExists("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/tarvo-bench-XXXXXX");
    return std::string(mkdtemp(pattern.data()));
  }();
  return root;
}

// Without this, a later pass would find the files of the one before, and GMime's display case
// would skip writing them.
void ResetOutput(benchmark::State& state) {
  state.PauseTiming();
  (void)tv::RemoveTree(OutputRoot() + "/out");
  (void)tv::ForceDirectories(OutputRoot() + "/out");
  state.ResumeTiming();
}

void Finish(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(Corpus().mails.size()));
  state.SetBytesProcessed(state.iterations() * Corpus().bytes);
  (void)tv::RemoveTree(OutputRoot());  // the next benchmark makes it again
}

// With display set, AttachDecode stays off while ZeroByteFile is on in both cases. A new TQelMime
// per mail keeps state from carrying over, and its setup is part of the measured time.
void DecodeOurs(benchmark::State& state, bool display) {
  const TCorpus& corpus = Corpus();
  for (auto _ : state) {
    ResetOutput(state);
    for (const std::string& mail : corpus.mails) {
      TQelMime m;
      m.Option = TMimeOptions{TMimeOption::MultiPartDecode, TMimeOption::ZeroByteFile, TMimeOption::MakeSubDir};
      if (!display) m.Option.Include(TMimeOption::AttachDecode);
      m.AttachDir = OutputRoot() + "/out";
      m.SetSource(mail);
      benchmark::DoNotOptimize(m.Decode());
      // Asking for the text keeps its conversion in the measurement, to match what the GMime side
      // does.
      benchmark::DoNotOptimize(m.GetBodyText());
    }
  }
  Finish(state);
}

void BM_Decode_Ours(benchmark::State& state) { DecodeOurs(state, false); }
void BM_DecodeDisplay_Ours(benchmark::State& state) { DecodeOurs(state, true); }
BENCHMARK(BM_Decode_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeDisplay_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);

#ifdef TARVO_HAVE_GMIME

struct TGMimeWork {
  std::string dir;
  bool display = false;
};

void VisitGMimePart(GMimeObject* parent, GMimeObject* part, gpointer data) {
  (void)parent;
  auto* work = static_cast<TGMimeWork*>(data);
  // The walk also reaches multipart containers, which hold no content of their own and are passed
  // over.
  if (!GMIME_IS_PART(part)) return;
  const char* name = g_mime_part_get_filename(GMIME_PART(part));
  // A text part without a file name is body text and is converted; one with a name is treated as
  // an attachment. The returned string belongs to the caller, hence g_free.
  if (GMIME_IS_TEXT_PART(part) && !name) {
    char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
    benchmark::DoNotOptimize(text);
    g_free(text);
    return;
  }
  const std::string path = work->dir + "/" + (name ? name : "part");
  if (work->display) {
    if (!tv::PathExists(path)) (void)tv::WriteFileBytes(path, std::string());
    return;
  }
  GMimeStream* out = g_mime_stream_fs_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644, nullptr);
  if (!out) return;
  // Writing through the data wrapper undoes the Base64, so the file gets the decoded bytes.
  g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(part)), out);
  g_mime_stream_flush(out);
  g_object_unref(out);
}

void DecodeGMime(benchmark::State& state, bool display) {
  // The static makes g_mime_init run once, before the first timed pass, although two benchmarks
  // come through here.
  static const bool initialised = [] {
    g_mime_init();
    return true;
  }();
  (void)initialised;
  const TCorpus& corpus = Corpus();
  for (auto _ : state) {
    ResetOutput(state);
    int index = 0;
    for (const std::string& mail : corpus.mails) {
      // Attachment names repeat from mail to mail (file0.bin, file1.bin), so each mail gets a
      // numbered directory; in a shared one they would overwrite each other. mkdir makes a single
      // level and relies on ResetOutput having made "out".
      TGMimeWork work{OutputRoot() + "/out/" + std::to_string(index++), display};
      ::mkdir(work.dir.c_str(), 0755);
      GMimeStream* stream = g_mime_stream_mem_new_with_buffer(mail.data(), mail.size());
      GMimeParser* parser = g_mime_parser_new_with_stream(stream);
      GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
      if (message) {
        // work and the message must live through this call, which visits the parts synchronously.
        // The parts belong to the message, so it is released afterwards.
        g_mime_message_foreach(message, VisitGMimePart, &work);
        g_object_unref(message);
      }
      g_object_unref(parser);
      g_object_unref(stream);
    }
  }
  Finish(state);
}

void BM_Decode_GMime(benchmark::State& state) { DecodeGMime(state, false); }
void BM_DecodeDisplay_GMime(benchmark::State& state) { DecodeGMime(state, true); }
BENCHMARK(BM_Decode_GMime)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeDisplay_GMime)->Unit(benchmark::kMillisecond)->Iterations(3);

#endif

}  // namespace

BENCHMARK_MAIN();
