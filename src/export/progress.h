// The line on standard error that counts a long table's rows while the table goes elsewhere.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace foldercsv {

/// Counts the rows written of a folder's items on one line of a terminal, rewritten in place and
/// erased when the line is destroyed, so that nothing of it stays on the screen. The line shows
/// only once the table has taken more than a second, and then changes at most four times a
/// second.
class ProgressLine {
 public:
  /// A line that shows when `enabled`; ShowsProgress() tells whether the standard streams call
  /// for one.
  explicit ProgressLine(bool enabled);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine();

  /// Says that `done` of `total` items are written, when it is time to say so.
  void Update(std::int32_t done, std::int32_t total) {
    if (enabled_) Show(done, total);
  }

  /// Whether a run should show its progress: standard error is a terminal and standard output,
  /// which carries the table, is not.
  static bool ShowsProgress();

 private:
  using Clock = std::chrono::steady_clock;

  void Show(std::int32_t done, std::int32_t total);

  bool enabled_;
  Clock::time_point next_;  // when the line may next be written
  std::size_t shown_ = 0;   // the length of the line on the screen
};

}  // namespace foldercsv
