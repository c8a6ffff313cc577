// A recording fake of the Shell: a described table, scripted counts and failures, and a log of
// every call in the order it came.
#include "fake_shell.h"

#include "shell/com_error.h"

namespace foldercsv::testing {
namespace {

// The state that a folder, its items and each item share: every fake holds a copy of this context,
// whose pointers lead to the same table, log and live count. A folder hands its context to the
// items object it makes, and that one to each item. Most calls go through Call, which records them
// and raises the failure scripted under the same text, before the fake answers from the table.
struct Context {
  std::shared_ptr<FakeTable> table;
  std::shared_ptr<std::vector<std::string>> log;
  std::shared_ptr<int> live;

  // The text is both log entry and failure key, such as "Item 3". It is logged first, so a call
  // that fails still shows in the log.
  void Call(const std::string& what) const {
    log->push_back(what);
    const auto failure = table->failures.find(what);
    if (failure != table->failures.end()) RaiseComError(failure->second);
  }
};

/// Counts itself among the live fake objects while it exists.
class Counted {
 public:
  explicit Counted(std::shared_ptr<int> live) : live_(std::move(live)) { ++*live_; }
  // A copy would lower the count on destruction without ever having raised it.
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  ~Counted() { --*live_; }

 private:
  std::shared_ptr<int> live_;
};

class FakeItem final : public ShellItem {
 public:
  FakeItem(Context context, std::int32_t row)
      : context_(std::move(context)), counted_(context_.live), row_(row) {}
  // Writes to the log directly, not through Call, so that no scripted failure is raised from a
  // destructor.
  ~FakeItem() override { context_.log->push_back("Release " + std::to_string(row_)); }
  std::int32_t row() const { return row_; }

 private:
  Context context_;
  // Must stay declared after context_, since it is initialised from context_.live.
  Counted counted_;
  std::int32_t row_;
};

class FakeItems final : public ShellItems {
 public:
  explicit FakeItems(Context context) : context_(std::move(context)), counted_(context_.live) {}

  std::int32_t Count() override {
    // Numbered from 0 for each items object, and counted even when the call then fails.
    const int call = count_calls_++;
    context_.Call("Count");
    // A failure under "Count" hits every call, one under "Count 1" only the second; the log reads
    // "Count" for both.
    const auto failure = context_.table->failures.find("Count " + std::to_string(call));
    if (failure != context_.table->failures.end()) RaiseComError(failure->second);
    if (context_.table->count) return context_.table->count(call);
    return static_cast<std::int32_t>(context_.table->rows.size());
  }

  Holder<ShellItem> Item(std::int32_t index) override {
    context_.Call("Item " + std::to_string(index));
    if (context_.table->empty_items.count(index) != 0) return {};
    return Holder<ShellItem>(std::make_unique<FakeItem>(context_, index));
  }

 private:
  Context context_;
  Counted counted_;
  int count_calls_ = 0;
};

class FakeFolder final : public ShellFolder {
 public:
  explicit FakeFolder(Context context) : context_(std::move(context)), counted_(context_.live) {}

  std::wstring GetHeading(std::int32_t column) override {
    context_.Call("Heading " + std::to_string(column));
    const auto& headings = context_.table->headings;
    return static_cast<std::size_t>(column) < headings.size() ? headings[column] : L"";
  }

  void ReadDetailsOf(const Holder<ShellItem>& item, std::int32_t column, std::wstring& text) override {
    // An empty holder counts as row -1. The cast relies on the item having been made by this fake.
    const std::int32_t row = item.empty() ? -1 : static_cast<FakeItem&>(item.Get()).row();
    context_.Call("Value " + std::to_string(row) + " " + std::to_string(column));
    // Comes after Call, so a raised failure leaves the caller's text as it was; otherwise a
    // missing row or column gives empty text.
    text.clear();
    const auto& rows = context_.table->rows;
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return;
    const auto& values = rows[row];
    if (static_cast<std::size_t>(column) < values.size()) text = values[column];
  }

  bool ReadPlainDetailsOf(const Holder<ShellItem>& item, std::int32_t column,
                          std::string_view& text) override {
    const std::int32_t row = item.empty() ? -1 : static_cast<FakeItem&>(item.Get()).row();
    const auto told = context_.table->plain.find({row, column});
    // A cell with no plain text scripted is refused without a log entry.
    if (told == context_.table->plain.end()) return false;
    context_.Call("Plain " + std::to_string(row) + " " + std::to_string(column));
    text = told->second;
    return true;
  }

  std::int32_t ColumnsWithText(const Holder<ShellItem>& item) override {
    const std::int32_t row = item.empty() ? -1 : static_cast<FakeItem&>(item.Get()).row();
    const auto told = context_.table->columns_with_text.find(row);
    // Rows without a scripted number get the base class's answer, and no "Columns" entry is
    // logged.
    if (told == context_.table->columns_with_text.end()) return ShellFolder::ColumnsWithText(item);
    context_.Call("Columns " + std::to_string(row));
    return told->second;
  }

  Holder<ShellItems> Items() override {
    context_.Call("Items");
    if (context_.table->no_items) return {};
    return Holder<ShellItems>(std::make_unique<FakeItems>(context_));
  }

 private:
  Context context_;
  Counted counted_;
};

}  // namespace

// The log and live count stay shared with the caller, who can check them after the fakes are gone;
// neither may be null, as both are dereferenced unchecked.
Holder<ShellFolder> MakeFakeFolder(FakeTable table, std::shared_ptr<std::vector<std::string>> log,
                                   std::shared_ptr<int> live) {
  Context context{std::make_shared<FakeTable>(std::move(table)), std::move(log), std::move(live)};
  return Holder<ShellFolder>(std::make_unique<FakeFolder>(std::move(context)));
}

}  // namespace foldercsv::testing
