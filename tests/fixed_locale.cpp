// Every test starts from the same locale, whatever the shell that runs the tests has set: texts
// in English and in UTF-8, as on a machine with only LANG=C.UTF-8. A test that needs another
// locale sets it itself.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class FixedLocale : public testing::Environment {
 public:
  void SetUp() override {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LC_COLLATE", "LC_NUMERIC",
                             "LC_TIME", "LC_MONETARY"})
      unsetenv(name);
    setenv("LANG", "C.UTF-8", 1);
  }
};

[[maybe_unused]] testing::Environment* const kFixedLocale =
    testing::AddGlobalTestEnvironment(new FixedLocale);

}  // namespace
