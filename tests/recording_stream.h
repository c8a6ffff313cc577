// An output stream for tests that records what it receives, and can refuse a line break.
#pragma once

#include <string>
#include <vector>

#include "export/failure.h"
#include "export/output_stream.h"
#include "platform/utf8.h"

namespace foldercsv::testing {

class RecordingStream final : public OutputStream {
 public:
  /// `name` tags this stream's entries in `events`, when given.
  explicit RecordingStream(std::string name = {}, std::vector<std::string>* events = nullptr)
      : name_(std::move(name)), events_(events) {}

  void Put(char ascii) override {
    text += static_cast<wchar_t>(static_cast<unsigned char>(ascii));
    Record(std::string(1, ascii));
  }
  void Write(std::wstring_view written) override {
    text += written;
    Record("text");
  }
  void WriteQuoted(std::wstring_view written) override {
    Put('"');
    Write(written);
    Put('"');
  }
  void WriteUtf8(std::string_view utf8) override {
    text += DecodeEscapedUtf8(utf8);
    Record(std::string(utf8));
  }
  void LineBreak() override {
    if (line_breaks == refuse_line_break) throw StreamFailure();
    text += L'\n';
    ++line_breaks;
    Record("break");
  }

  std::wstring text;
  int line_breaks = 0;
  int refuse_line_break = -1;  // the line break (from 0) that fails, if any

 private:
  void Record(const std::string& what) {
    if (events_ != nullptr) events_->push_back(name_ + " " + what);
  }

  std::string name_;
  std::vector<std::string>* events_;
};

}  // namespace foldercsv::testing
