// Script operators that let the administrator pick an object, an application, a file or security
// principals with the GUI library's dialogs and write the choice back into the dialog's data; the
// SHA-256 digest of a file; the last component of a path; and the display form of a principal.
#pragma once

#include <tgbgui/browse_records.h>
#include <tgbgui/node.h>

#include <product/common/wstring.h>

#include <quindle/types.h>

#include <string>
#include <string_view>

class CRootItem;

namespace product::ui {

// "browseobject" (mode 0), "browseanyapp" (2): the object browse of the calling thread's GUI root
// over (target, section name, browse flags: 2 unless given); "browsefileopen" (3) and
// "browsefilesave" (4): the file dialog of the item's GUI root over (target, title, file-type
// filter). A confirmed choice is written into the target and the result is 1, a cancelled one
// gives 0. Runs only with the execute flag and an item.
class cNodeBrowseObject : public cNodeArgs<3> {
 public:
  static constexpr tDWORD kModeObject = 0;
  static constexpr tDWORD kModeAnyApplication = 2;
  static constexpr tDWORD kModeFileOpen = 3;
  static constexpr tDWORD kModeFileSave = 4;

  cNodeBrowseObject(cNode** args, tDWORD mode) noexcept : cNodeArgs<3>(args), mode_(mode) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
  tDWORD Mode() const noexcept { return mode_; }

 protected:
  bool IsFileMode() const noexcept { return mode_ == kModeFileOpen || mode_ == kModeFileSave; }

  tDWORD mode_;
};

// "browsefilesave_top": the save dialog on top of the other windows; nothing happens without the
// title and filter arguments or the item's GUI root.
class cNodeBrowseFileTop : public cNodeBrowseObject {
 public:
  explicit cNodeBrowseFileTop(cNode** args) noexcept : cNodeBrowseObject(args, kModeFileSave) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "calculateFileHashSha256" (file path, target): the file's digest as 64 upper-case hexadecimal
// characters into the target, result 1; any failure is traced behind "ui\t" and leaves target and
// result as they were. Runs whatever the execute flag says.
class cNodeCalculateFileHashSha256 : public cNodeArgs<2> {
 public:
  explicit cNodeCalculateFileHashSha256(cNode** args) noexcept : cNodeArgs<2>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "browseprincipals" (target list): the principal browser over the item's dialog; the names picked,
// in order, go to the target as a list of texts (result 1); a cancel gives 0.
class cNodeBrowsePrincipals : public cNodeArgs<1> {
 public:
  explicit cNodeBrowsePrincipals(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

 private:
  CPrincipalsInfo principals_;  // reused on every run
};

// "browseprincipal" (any principal) and "browseuseronly" (users only): (name target, second target);
// the picked name goes to the first, its second text to the second (result 1); a cancel gives 0.
class cNodeBrowsePrincipal : public cNodeArgs<2> {
 public:
  static constexpr tDWORD kAnyPrincipal = 3;
  static constexpr tDWORD kUsersOnly = 1;

  cNodeBrowsePrincipal(cNode** args, bool userOnly) noexcept : cNodeArgs<2>(args), userOnly_(userOnly) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
  bool UserOnly() const noexcept { return userOnly_; }

 private:
  CObjectInfo principal_{nullptr, 0};  // reused on every run
  bool userOnly_;
};

// "pathLastChild" (path): the part after the last backslash (forward slashes do not separate), the
// whole text without one.
class cNodePathLastChild : public cNodeArgs<1> {
 public:
  explicit cNodePathLastChild(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// The display form the GUI root resolves for a principal's name: true with it in `output` when the
// root resolved the name to a non-empty text; false with `output` unchanged otherwise.
bool ResolvePrincipalName(CRootItem* root, const cWString& name, cWString& output);

// The SHA-256 digest of the file as 64 upper-case hexadecimal characters, through the host's hasher
// from the plug-in's service locator, over the file opened for reading. Throws
// uvo::CheckResultFailedException (the open's code, the locator's or the hasher's) on failure.
std::string FileSha256Hex(std::u16string_view path);

}  // namespace product::ui
