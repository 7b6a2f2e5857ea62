// The RDW settings blob in the policy dialogs: a whole file imported into it, deleted, or asked
// whether one is loaded.
#pragma once

#include <tgbgui/node.h>

#include <product/common/wstring.h>

#include <cstdint>
#include <vector>

namespace product::ui {

// The whole file's bytes. Throws uvo::CheckResultFailedException when the file cannot be opened,
// sized or read, uvo::CheckFailedException for 4 GiB or more or a short read.
std::vector<std::uint8_t> ReadWholeFile(const cWString& path);

// "browsefileblob" (settings, flag variable, two dialog texts): the chosen file replaces the blob;
// 1 and the flag set to 0 when it did. An empty file is refused with a message box.
class cNodeBrowseFileBlob : public cNodeArgs<4> {
 public:
  explicit cNodeBrowseFileBlob(cNode** args) noexcept : cNodeArgs<4>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "deleterdwblob" (settings, flag variable): empties the blob, sets the flag to 1; always 1.
class cNodeDeleteRDWBlob : public cNodeArgs<2> {
 public:
  explicit cNodeDeleteRDWBlob(cNode** args) noexcept : cNodeArgs<2>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "is_blob_empty" (settings): whether no file is loaded.
class cNodeIsBlobEmpty : public cNodeArgs<1> {
 public:
  explicit cNodeIsBlobEmpty(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

}  // namespace product::ui
