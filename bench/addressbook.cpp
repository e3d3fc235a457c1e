// A page of 20,000 entries: reading and writing it through the page store against the floor of splitting the same
// bytes at CR LF and TAB; the picker adding all of them to a To list of 2,000 items against a plain hash-set check
// of the same addresses; and sorting the rows by name with the picker's comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_set>

#include "compose/AddressBook.h"
#include "compose/AddressPicker.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"

#ifdef TARVO_BENCH_COLLATOR
#include <QCollator>
#include <QString>
#endif

namespace {

constexpr int kEntries = 20'000;
constexpr int kToItems = 2'000;

// Holds the same page in three forms: the entries in memory, their formatted bytes, which serve
// for the byte counts, and the page "big" on disk for the read rows. The directory goes when the
// object does.
struct TBigPage {
  std::string Dir;
  std::vector<TAddressEntry> Entries;
  AnsiString Bytes;

  TBigPage() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    Dir = pattern;
    // The names are Shift_JIS, where the second byte of ソ, 表 and 能 is 0x5C, the code of the
    // backslash.
    const AnsiString family[] = {tv::Sjis(u8"山田"), tv::Sjis(u8"佐藤"), tv::Sjis(u8"ソニー"), tv::Sjis(u8"表"),
                                 tv::Sjis(u8"鈴木")};
    const AnsiString given[] = {tv::Sjis(u8"太郎"), tv::Sjis(u8"花子"), tv::Sjis(u8"ゼミ"), tv::Sjis(u8"能")};
    for (int i = 0; i < kEntries; ++i) {
      TAddressEntry e;
      // The two lists are combined and the number makes each name unique: i = 7 takes family[2]
      // and given[1] and gives ソニー花子7.
      e.Name = family[i % 5] + given[(i / 5) % 4] + std::to_string(i);
      e.Address = "user" + std::to_string(i) + "@example" + std::to_string(i % 97) + ".jp";
      e.Notes = tv::Sjis(u8"営業部 第") + std::to_string(i % 12) + tv::Sjis(u8"課 ゾーン担当");
      e.Url = "https://www.example" + std::to_string(i % 97) + ".jp/staff/" + std::to_string(i);
      e.Title = tv::Sjis(u8"様");
      e.Mark = i % 6;
      Entries.push_back(std::move(e));
    }
    Bytes = FormatAddressPage(Entries);
    if (!TAddressBookPages(Dir).Write("big", Entries)) std::abort();
  }
  ~TBigPage() {
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }
};

// Built by the first caller and shared by all rows; its destructor removes the directory at
// program exit.
TBigPage& Page() {
  static TBigPage page;
  return page;
}

// Each round reads the page again through the store. The page is built before the loop starts, so
// that its making is not timed.
void BM_ReadPage_Ours(benchmark::State& state) {
  const TAddressBookPages pages(Page().Dir);
  for (auto _ : state) {
    auto entries = pages.Read("big");
    benchmark::DoNotOptimize(entries);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Page().Bytes.size()));
}

// Reads the same file as the row above, then only cuts it up. The fields are views into bytes, so
// no text is copied, and bytes must live as long as lines does.
void BM_ReadPage_Floor(benchmark::State& state) {
  const AnsiString path = Page().Dir + "/big.abk";
  for (auto _ : state) {
    const std::optional<AnsiString> bytes = tv::ReadFileBytes(path);
    std::vector<std::vector<std::string_view>> lines;
    std::string_view rest(*bytes);
    while (!rest.empty()) {
      const std::size_t end = rest.find("\r\n");
      // When no CR LF is left, end is npos and substr takes all that remains, so a last line
      // without a line end is still counted.
      std::string_view line = rest.substr(0, end);
      std::vector<std::string_view> fields;
      // Each TAB closes one field and the push after the loop adds what is left: "a TAB b" gives
      // two fields, and an empty line gives one empty field.
      for (std::size_t tab; (tab = line.find('\t')) != std::string_view::npos; line.remove_prefix(tab + 1))
        fields.push_back(line.substr(0, tab));
      fields.push_back(line);
      lines.push_back(std::move(fields));
      // Skips the line and its two end bytes; without a line end it empties rest, which ends the
      // loop.
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Page().Bytes.size()));
}

// Writes under the name "w", so the page "big" that the read rows use stays untouched.
void BM_WritePage_Ours(benchmark::State& state) {
  const TAddressBookPages pages(Page().Dir);
  for (auto _ : state)
    if (!pages.Write("w", Page().Entries)) state.SkipWithError("write failed");
  state.SetItemsProcessed(state.iterations() * kEntries);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Page().Bytes.size()));
}

std::vector<WideString> ToList(int count) {
  std::vector<WideString> items;
  // Every tenth entry is there already, under another case.
  for (int i = 0; i < count; ++i)
    items.push_back(u"Someone <USER" + tv::Utf8ToUtf16(std::to_string(i * 10)) + u"@example" +
                    tv::Utf8ToUtf16(std::to_string((i * 10) % 97)) + u".jp>");
  return items;
}

// The benchmark argument is the length of the To list. chosen points into the shared page, whose
// entries must not move meanwhile.
void BM_PickerAddAll_Ours(benchmark::State& state) {
  std::vector<const TAddressEntry*> chosen;
  for (const TAddressEntry& e : Page().Entries) chosen.push_back(&e);
  const std::vector<WideString> start = ToList(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A fresh copy for each round: AddEntries is given the list to extend, and a second round on
    // the same list would find the entries already there. The copying is part of the measured
    // time.
    std::vector<WideString> items = start;
    benchmark::DoNotOptimize(AddEntries(items, chosen, 0));
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

// The addresses are bare and in the entries' own case, so this row does no parsing and no case
// folding. Building the set is timed too. Both list lengths cover the same 2,000 entries, so
// 18,000 are added either way.
void BM_PickerAddAll_Floor(benchmark::State& state) {
  std::vector<std::string> bare;
  for (int i = 0; i < state.range(0); ++i)
    bare.push_back("user" + std::to_string(i * 10) + "@example" + std::to_string((i * 10) % 97) + ".jp");
  for (auto _ : state) {
    std::unordered_set<std::string> seen(bare.begin(), bare.end());
    std::vector<std::string> added;
    for (const TAddressEntry& e : Page().Entries)
      if (seen.insert(e.Address).second) added.push_back(e.Address);
    benchmark::DoNotOptimize(added);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

#ifdef TARVO_BENCH_COLLATOR
// The names are converted from code page 932 before the loop, so only copying and sorting are
// timed. The copy gives each round the unsorted order again; sorting rows already in order would
// measure something else.
void BM_SortByName_Collator(benchmark::State& state) {
  std::vector<QString> names;
  for (const TAddressEntry& e : Page().Entries) names.push_back(QString::fromStdU16String(tv::ToWide(932, e.Name)));
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseSensitive);
  for (auto _ : state) {
    std::vector<QString> rows = names;
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_SortByName_Collator)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_ReadPage_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPage_Floor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePage_Ours)->Unit(benchmark::kMillisecond);
// The To list of the issue, and ten times as long: the time must grow with the sum, not the product.
BENCHMARK(BM_PickerAddAll_Ours)->Arg(kToItems)->Arg(10 * kToItems)->Unit(benchmark::kMillisecond);
// Takes the same two list lengths as the picker's own row, so the results can be set side by side.
BENCHMARK(BM_PickerAddAll_Floor)->Arg(kToItems)->Arg(10 * kToItems)->Unit(benchmark::kMillisecond);

}  // namespace

// Expands to main, which must be in the global namespace, so it stands after the unnamed one is
// closed.
BENCHMARK_MAIN();
