// The two streams that carry the table: the UTF-8 CSV file and the console in the user's
// character set, both flushed at every line break.
#include "export/output_stream.h"

#include "export/failure.h"
#include "platform/utf8.h"

namespace foldercsv {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A row longer than this is handed on in pieces, so that no row has to be held whole.
constexpr std::size_t kBufferLimit = 64 * 1024;

}  // namespace

FileStream::~FileStream() {
  if (file_.is_open() && !buffer_.empty()) file_.Write(buffer_);
}

platform::OutputFile::CreateResult FileStream::Create(const std::wstring& path) {
  return file_.CreateNew(path);
}

void FileStream::BeginCharacters() {
  if (mark_pending_) [[unlikely]] {
    mark_pending_ = false;
    buffer_ += kByteOrderMark;
  }
}

void FileStream::Put(char ascii) {
  BeginCharacters();
  if (ascii == '\n') [[unlikely]] {
    buffer_ += "\r\n";
  } else {
    buffer_.push_back(ascii);
  }
}

void FileStream::Write(std::wstring_view text) {
  if (text.empty()) return;
  BeginCharacters();
  AppendUtf8Lines(text, buffer_);
  if (buffer_.size() >= kBufferLimit) Flush();
}

void FileStream::WriteQuoted(std::wstring_view text) {
  BeginCharacters();
  buffer_.push_back('"');
  AppendUtf8Lines(text, buffer_);
  buffer_.push_back('"');
  if (buffer_.size() >= kBufferLimit) Flush();
}

void FileStream::WriteAscii(std::string_view ascii) {
  BeginCharacters();
  buffer_.append(ascii);
  if (buffer_.size() >= kBufferLimit) Flush();
}

void FileStream::LineBreak() {
  Put('\n');
  Flush();
}

void FileStream::Flush() {
  const bool written = file_.Write(buffer_);
  buffer_.clear();
  if (!written) throw StreamFailure();
}

void FileStream::Close() {
  const bool written = buffer_.empty() || file_.Write(buffer_);
  buffer_.clear();
  const bool closed = file_.Close();
  if (!written || !closed) throw StreamFailure();
}

ConsoleStream::~ConsoleStream() { Flush(); }

void ConsoleStream::SetCharset(std::unique_ptr<platform::ConsoleCharset> charset) {
  charset_ = std::move(charset);
  shows_ascii_as_itself_ = charset_ != nullptr && ShowsAsciiAsItself(*charset_);
}

void ConsoleStream::Put(char ascii) {
  if (bad_) [[unlikely]]
    return;
  if (ascii == '\n') [[unlikely]] {
    buffer_ += "\r\n";
  } else {
    buffer_.push_back(ascii);
  }
}

void ConsoleStream::Write(std::wstring_view text) {
  if (bad_ || charset_ == nullptr) return;
  charset_->Append(text, buffer_);
  if (buffer_.size() >= kBufferLimit) Flush();
}

void ConsoleStream::WriteQuoted(std::wstring_view text) {
  if (bad_) [[unlikely]]
    return;
  buffer_.push_back('"');
  if (charset_ != nullptr) charset_->Append(text, buffer_);
  buffer_.push_back('"');
  if (buffer_.size() >= kBufferLimit) Flush();
}

void ConsoleStream::WriteAscii(std::string_view ascii) {
  if (shows_ascii_as_itself_) {
    if (bad_) [[unlikely]]
      return;
    buffer_.append(ascii);
    if (buffer_.size() >= kBufferLimit) Flush();
  } else {
    Write(std::wstring(ascii.begin(), ascii.end()));
  }
}

void ConsoleStream::LineBreak() {
  Put('\n');
  Flush();
}

void ConsoleStream::Flush() {
  if (!bad_ && !buffer_.empty() && !platform::WriteStandardOutput(buffer_)) bad_ = true;
  buffer_.clear();
}

bool ShowsAsciiAsItself(const platform::ConsoleCharset& charset) {
  std::string ascii;
  for (int c = 1; c < 0x80; ++c) {
    if (c != '\n') ascii += static_cast<char>(c);
  }
  std::string converted;
  charset.Append(std::wstring(ascii.begin(), ascii.end()), converted);
  return converted == ascii;
}

void OpenOutputStreams(const CandidateSource& next_candidate, FileStream& file, ConsoleStream& console) {
  for (;;) {
    const std::optional<std::wstring> path = next_candidate();
    if (!path) throw MessageFailure(kFileWriteFailed);
    const auto created = file.Create(*path);
    if (created == platform::OutputFile::CreateResult::kCreated) break;
    // Something took the name since it was found free: the next candidate serves instead.
    if (created == platform::OutputFile::CreateResult::kFailed) throw MessageFailure(kFileWriteFailed);
  }
  console.SetCharset(platform::OpenUserCharset());
}

void CloseOutputFile(FileStream& file) { file.Close(); }

}  // namespace foldercsv
