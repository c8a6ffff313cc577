// The two streams that carry the table: the UTF-8 CSV file and the console, both flushed at every
// line break.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace foldercsv {

/// Where the table's characters go.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  /// Writes one ASCII character.
  virtual void Put(char ascii) = 0;
  /// Writes `text`, character by character in order.
  virtual void Write(std::wstring_view text) = 0;
  /// Writes a quotation mark, `text` and a quotation mark, as Put, Write and Put would.
  virtual void WriteQuoted(std::wstring_view text) = 0;
  /// Writes the text whose UTF-8 form is `utf8`, as Write would write it; the text holds neither
  /// line feeds nor surrogates.
  virtual void WriteUtf8(std::string_view utf8) = 0;
  /// Writes a line feed and flushes the stream.
  virtual void LineBreak() = 0;
};

/// The CSV file: a byte-order mark before the first character, UTF-8, each line feed as CR LF.
/// Every refused write or flush raises StreamFailure; what reached the file stays there.
class FileStream final : public OutputStream {
 public:
  FileStream() = default;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  /// Writes out what is still buffered, if it can, and closes the file.
  ~FileStream() override;

  /// Creates the file under `path`; see platform::OutputFile::CreateNew.
  platform::OutputFile::CreateResult Create(const std::wstring& path);
  void Put(char ascii) override;
  void Write(std::wstring_view text) override;
  void WriteQuoted(std::wstring_view text) override;
  void WriteUtf8(std::string_view utf8) override;
  void LineBreak() override;
  /// Writes out what is buffered and closes the file; raises StreamFailure when either fails.
  void Close();

 private:
  void BeginCharacters();
  void Flush();

  platform::OutputFile file_;
  std::string buffer_;
  bool mark_pending_ = true;
};

/// Standard output, in the character set that the platform gives for it (see
/// platform::OpenStandardOutputCharset). It never raises: once a write is refused, it drops the
/// rest of its output.
class ConsoleStream final : public OutputStream {
 public:
  ConsoleStream() = default;
  ConsoleStream(const ConsoleStream&) = delete;
  ConsoleStream& operator=(const ConsoleStream&) = delete;
  /// Writes out what is still buffered.
  ~ConsoleStream() override;

  void SetCharset(std::unique_ptr<platform::ConsoleCharset> charset);
  void Put(char ascii) override;
  void Write(std::wstring_view text) override;
  void WriteQuoted(std::wstring_view text) override;
  void WriteUtf8(std::string_view utf8) override;
  void LineBreak() override;
  void Flush();

 private:
  std::unique_ptr<platform::ConsoleCharset> charset_;
  bool shows_ascii_as_itself_ = false;  // ASCII text can be copied rather than converted
  bool shows_utf8_as_itself_ = false;   // so can UTF-8 text
  std::string buffer_;
  bool bad_ = false;
};

/// Whether `charset` converts every ASCII character but the line feed into its own single byte,
/// as nearly every character set does.
bool ShowsAsciiAsItself(const platform::ConsoleCharset& charset);

/// Whether `charset` converts text without line feeds or surrogates into its UTF-8 form, as the
/// file holds it: whether it is UTF-8.
bool ShowsUtf8AsItself(const platform::ConsoleCharset& charset);

/// Gives the next candidate name for the output file under which nothing exists yet, or
/// nothing when the candidates have run out.
using CandidateSource = std::function<std::optional<std::wstring>()>;

/// Creates the output file under the first candidate that is still free when it is created,
/// and sets the console to standard output's character set. Raises MessageFailure ("file write
/// failed.") when no file can be created, and std::runtime_error ("bad locale name") when the
/// console's character set cannot be set up.
void OpenOutputStreams(const CandidateSource& next_candidate, FileStream& file, ConsoleStream& console);

/// Writes out and closes the file; raises StreamFailure when the file could not be completed.
void CloseOutputFile(FileStream& file);

}  // namespace foldercsv
