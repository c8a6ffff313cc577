// The COM error that every failing Shell call raises: the platform's own `_com_error` on Windows,
// a class of the same name and shape elsewhere.
#pragma once

#ifdef _WIN32
#include <comdef.h>

namespace foldercsv {
using ::_com_error;
}  // namespace foldercsv
#else
#include "shell/shell.h"

namespace foldercsv {

/// A failed Shell call and its HRESULT.
class _com_error {
 public:
  explicit _com_error(HResult hresult) : hresult_(hresult) {}
  HResult Error() const { return hresult_; }

 private:
  HResult hresult_;
};

}  // namespace foldercsv
#endif
