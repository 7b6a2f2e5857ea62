// The file enumerator (11, 3) over the Windows layer's folder search: the entries of the mask's
// folder that match its name part, in the search's name order, "." and ".." left out.
#include "internal.h"

#include <quindle/file_enumerator.h>

#include <pal/windows.h>

#include <string>
#include <vector>

namespace quindle::core {
namespace {

// Start reads the whole folder once into entries_, and Next walks that list, so files added or
// removed later do not show.
class FileEnumerator final : public BuiltinObject<IQuindleFileEnumerator> {
 public:
  tERROR Next() override {
    if (next_ >= entries_.size()) return kErrNotFound;
    // The position moves on before the properties are set, so a call that fails on a property has
    // still used up its entry.
    const Entry& entry = entries_[next_++];
    tERROR result = system_->SetPropertyDword(kPropEnumIsFolder, entry.folder ? 1 : 0);
    if (result >= 0) {
      tDWORD size = 0;
      // The size is in bytes and includes the closing zero: a full name of 5 characters gives (5 +
      // 1) * 2 = 12.
      result = system_->SetPropertyString(&size, kPropEnumFullName, entry.fullName.c_str(),
                                          static_cast<tDWORD>((entry.fullName.size() + 1) * sizeof(char16_t)),
                                          kCodePageUtf16);
    }
    return result < 0 ? result : kOk;
  }

  tERROR Start() {
    std::u16string mask;
    const tERROR named = StoredName(Header(), {kPropEnumMask}, mask);
    if (named < 0) return named;
    // The search returns bare names, so the folder part is cut from the mask, separator included,
    // to build full names: "C:\logs\*.txt" gives "C:\logs\". A mask without a separator leaves the
    // names bare.
    const std::size_t separator = mask.find_last_of(u"\\/");
    const std::u16string folder = separator == std::u16string::npos ? std::u16string() : mask.substr(0, separator + 1);
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(mask.c_str(), &found);
    // No match and no folder alike: nothing to step through.
    if (search == INVALID_HANDLE_VALUE) return kOk;
    do {
      const std::u16string name = found.cFileName;
      // In a do-while loop, continue goes to the condition, so the search still advances past the
      // skipped name.
      if (name == u"." || name == u"..") continue;
      entries_.push_back(Entry{folder + name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return kOk;
  }

 private:
  struct Entry {
    std::u16string fullName;
    bool folder;
  };
  std::vector<Entry> entries_;
  std::size_t next_ = 0;
};

class FileEnumeratorBuiltin final : public BuiltinClassFor<FileEnumerator> {
 public:
  FileEnumeratorBuiltin() noexcept : BuiltinClassFor(kIidFileEnumerator, kPidFileEnumerator) {}
  // The mask is read here, so it must be set before the object is completed.
  tERROR InitDone(hOBJECT object) const override { return From(object).Start(); }
};

}  // namespace

const BuiltinClass& FileEnumeratorClass() {
  static const FileEnumeratorBuiltin instance;
  return instance;
}

}  // namespace quindle::core
