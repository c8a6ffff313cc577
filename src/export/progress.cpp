// The line on standard error that counts a long table's rows while the table goes elsewhere.
#include "export/progress.h"

#include <algorithm>
#include <cstdio>

#include "platform/platform.h"

namespace foldercsv {
namespace {

constexpr std::chrono::milliseconds kFirstShown{1000};
constexpr std::chrono::milliseconds kRewritten{250};
// "2147483647 of 2147483647 items" with room to spare, well within any terminal's width.
constexpr std::size_t kLongestLine = 40;

}  // namespace

ProgressLine::ProgressLine(bool enabled) : enabled_(enabled), next_(Clock::now() + kFirstShown) {}

ProgressLine::~ProgressLine() {
  if (shown_ == 0) return;
  // Spaces over the line, which every terminal and console takes without escape sequences.
  char blank[kLongestLine + 2];
  std::fill_n(blank, sizeof blank, ' ');
  blank[0] = '\r';
  blank[shown_ + 1] = '\r';
  platform::WriteStandardError({blank, shown_ + 2});
}

bool ProgressLine::ShowsProgress() {
  return platform::IsStandardErrorTerminal() && !platform::IsStandardOutputTerminal();
}

void ProgressLine::Show(std::int32_t done, std::int32_t total) {
  const Clock::time_point now = Clock::now();
  if (now < next_) return;
  next_ = now + kRewritten;
  char line[kLongestLine + 2];
  const int printed = std::snprintf(line + 1, sizeof line - 1, "%ld of %ld items", static_cast<long>(done),
                                    static_cast<long>(total));
  if (printed <= 0) return;
  std::size_t length = static_cast<std::size_t>(printed);
  line[0] = '\r';
  // A shorter count than the one shown is padded, so that no digit of the old one stays.
  for (; length < shown_; ++length) line[length + 1] = ' ';
  shown_ = length;
  platform::WriteStandardError({line, length + 1});
}

}  // namespace foldercsv
