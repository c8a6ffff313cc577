// The two streams that carry the table: the UTF-8 CSV file and the console, both flushed at every
// line break.
#include "export/output_stream.h"

#include "export/failure.h"
#include "platform/utf8.h"

namespace foldercsv {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A row longer than this is handed on in pieces, so that no row has to be held whole.
constexpr std::size_t kBufferLimit = 64 * 1024;

/// ASCII but the null character and the line feed, which no piece of text written holds.
std::wstring AsciiSample() {
  std::wstring text;
  for (wchar_t c = 1; c < 0x80; ++c) {
    if (c != L'\n') text += c;
  }
  return text;
}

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

void FileStream::WriteUtf8(std::string_view utf8) {
  BeginCharacters();
  buffer_.append(utf8);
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
  shows_utf8_as_itself_ = charset_ != nullptr && ShowsUtf8AsItself(*charset_);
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

void ConsoleStream::WriteUtf8(std::string_view utf8) {
  if (shows_utf8_as_itself_ || (shows_ascii_as_itself_ && IsAscii(utf8))) {
    if (bad_) [[unlikely]]
      return;
    buffer_.append(utf8);
    if (buffer_.size() >= kBufferLimit) Flush();
  } else {
    Write(DecodeEscapedUtf8(utf8));
  }
}

void ConsoleStream::LineBreak() {
  Put('\n');
  Flush();
}

void ConsoleStream::Flush() {
  if (!bad_ && !buffer_.empty()) {
    const bool written =
        charset_ != nullptr ? charset_->Write(buffer_) : platform::WriteStandardOutput(buffer_);
    if (!written) bad_ = true;
  }
  buffer_.clear();
}

bool ShowsAsciiAsItself(const platform::ConsoleCharset& charset) {
  const std::wstring text = AsciiSample();
  std::string converted;
  charset.Append(text, converted);
  return converted == std::string(text.begin(), text.end());
}

bool ShowsUtf8AsItself(const platform::ConsoleCharset& charset) {
  // ASCII, and the first and last characters of each length of UTF-8 sequence, and some between;
  // and the bidirectional marks, which a console may leave out.
  std::wstring text = AsciiSample();
  text += L"\u0080\u00A0\u00E9\u07FF\u0800\u20AC\u65E5\uD7FF\uE000\uFFFD\uFFFF";
  text += L"\u200E\u200F\u202A\u202E\u2066\u2069";
  if constexpr (sizeof(wchar_t) == 4) {
    for (const char32_t c : {U'\U00010000', U'\U0001F600', U'\U0010FFFF'}) text += static_cast<wchar_t>(c);
  }
  std::string converted;
  charset.Append(text, converted);
  std::string utf8;
  AppendUtf8Lines(text, utf8);
  return converted == utf8;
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
  console.SetCharset(platform::OpenStandardOutputCharset());
}

void CloseOutputFile(FileStream& file) { file.Close(); }

}  // namespace foldercsv
