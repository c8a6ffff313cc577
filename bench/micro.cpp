// Micro-benchmarks of the per-character work on a table's fields: quoting, UTF-8 encoding for the
// file, conversion for the console, and the size column's wording.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "export/property_table.h"
#include "platform/platform.h"
#include "platform/utf8.h"
#include "shell/linux/entries/entry_posix.h"

namespace foldercsv {
namespace {

/// One row's fields as the POSIX stand-in gives them for an ordinary file.
const std::vector<std::wstring> kRow = {
    L"file0012345.txt",
    L"65.5\u00A0kB",
    L"Plain text document",
    L"2026-12-18 10:05",
    L"2026-12-18 10:05",
    L"2026-12-18 10:05",
    L"",
    L"root",
    L"root",
    L"-rw-r--r--",
};

/// The same row with a name beyond ASCII.
std::vector<std::wstring> AccentedRow() {
  // A copy, so that kRow stays as it is for the other benchmarks. The new name has 13 characters
  // that take 19 bytes in UTF-8: each é takes two, and each of the two ideographs three.
  std::vector<std::wstring> row = kRow;
  row[0] = L"r\u00E9sum\u00E9 \u65E5\u672C.txt";
  return row;
}

// Counts wchar_t units rather than encoded bytes, so item rates for different rows and character
// sets compare on the same input measure.
std::size_t RowUnits(const std::vector<std::wstring>& row) {
  std::size_t units = 0;
  for (const std::wstring& field : row) units += field.size();
  return units;
}

// Times the encoding of a whole row, field after field, into one string. The string lives outside
// the loop and is only cleared, so after the first pass its storage is normally reused and the
// figures show encoding rather than allocation.
void EncodeRow(benchmark::State& state, const std::vector<std::wstring>& row) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (const std::wstring& field : row) AppendUtf8Lines(field, out);
    // Makes the result count as used, so that the compiler cannot drop the work being timed.
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * RowUnits(row)));
}

// The row is not purely ASCII: its size field holds a no-break space, U+00A0.
void BM_AppendUtf8Lines_AsciiRow(benchmark::State& state) { EncodeRow(state, kRow); }
BENCHMARK(BM_AppendUtf8Lines_AsciiRow);

void BM_AppendUtf8Lines_AccentedRow(benchmark::State& state) { EncodeRow(state, AccentedRow()); }
BENCHMARK(BM_AppendUtf8Lines_AccentedRow);

// One field of plain letters, its length set by the benchmark's argument, to show how the cost
// grows with length.
void BM_AppendUtf8Lines_LongText(benchmark::State& state) {
  const std::wstring text(static_cast<std::size_t>(state.range(0)), L'x');
  std::string out;
  for (auto _ : state) {
    out.clear();
    AppendUtf8Lines(text, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_AppendUtf8Lines_LongText)->Arg(16)->Arg(256)->Arg(4096);

/// The console's conversion of a row in the character set that `locale` names.
void ConvertRow(benchmark::State& state, const char* locale) {
  // LC_ALL outranks the other locale variables. It is set before the character set is opened, and
  // both steps stay outside the timed loop.
  setenv("LC_ALL", locale, 1);
  const std::unique_ptr<platform::ConsoleCharset> charset = platform::OpenUserCharset();
  const std::vector<std::wstring> row = AccentedRow();
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (const std::wstring& field : row) charset->Append(field, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * RowUnits(row)));
  // Removed so that the choice does not carry over to benchmarks that run later.
  unsetenv("LC_ALL");
}

void BM_ConsoleCharset_Utf8(benchmark::State& state) { ConvertRow(state, "C.UTF-8"); }
BENCHMARK(BM_ConsoleCharset_Utf8);

void BM_ConsoleCharset_Ascii(benchmark::State& state) { ConvertRow(state, "C"); }
BENCHMARK(BM_ConsoleCharset_Ascii);

void BM_EscapeQuotes(benchmark::State& state) {
  const std::wstring text = L"a \"quoted\" name with \"two\" pairs.txt";
  // The result is made anew on each pass, so the cost of making it is part of the time.
  for (auto _ : state) benchmark::DoNotOptimize(EscapeQuotes(text));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EscapeQuotes);

void BM_FormatSize(benchmark::State& state) {
  std::uint64_t size = 1;
  std::wstring text;
  for (auto _ : state) {
    FormatSize(size, text);
    benchmark::DoNotOptimize(text.data());
    // Varies the size from pass to pass: 1, 20, 153, 1084, 7601 and so on through many magnitudes.
    // Unsigned arithmetic wraps on overflow, so the sequence can run for any number of passes.
    size = size * 7 + 13;
  }
}
BENCHMARK(BM_FormatSize);

}  // namespace
}  // namespace foldercsv
