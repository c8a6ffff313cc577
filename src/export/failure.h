// The failures that end a run with one of the tool's fixed texts.
#pragma once

#include <ios>

namespace foldercsv {

inline constexpr const char kInitializationFailed[] = "initialization failed.";
inline constexpr const char kShellFailed[] = "error has occurred in the shell.";
inline constexpr const char kCopyFailed[] = "failed to copy a string";
inline constexpr const char kAttributesFailed[] = "failed to get file attributes";
inline constexpr const char kPathUnanalyzable[] = "unable to analyze file path";
inline constexpr const char kFileWriteFailed[] = "file write failed.";

/// A failure whose whole payload is one of the fixed texts above.
class MessageFailure {
 public:
  explicit constexpr MessageFailure(const char* text) : text_(text) {}
  constexpr const char* text() const { return text_; }

 private:
  const char* text_;
};

/// A write or flush on the output file that the system refused.
class StreamFailure : public std::ios_base::failure {
 public:
  StreamFailure() : std::ios_base::failure("ios_base::badbit set") {}
  // Worded alike on every standard library.
  const char* what() const noexcept override { return "ios_base::badbit set: iostream stream error"; }
};

}  // namespace foldercsv
