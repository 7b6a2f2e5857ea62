/*
 * Hashes a password under a freshly made salt and hands both texts back, to C++ callers as a pair
 * or to a GUI expression through its arguments. The expression node evaluates its first argument
 * to text, gives it to the shared helper, then passes the salt to its second argument and the hash
 * to its third. The helper reaches the hash provider through the plug-in's service locator, so
 * that locator must exist before either way in is used. A failed step ends in a check macro, not
 * in a return value.
 */
#include <plugin/set_password_hash.h>

#include <ui_common/editor_helpers.h>

#include <gui_runtime/root_trace.h>
#include <selvane/password_hash.h>

#include <product/common/wstring.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>

#include <pal/com.h>

#include <cstring>

namespace product::ui {
namespace {

constexpr char kSourceFile[] = "plugin_windows\\plugin\\set_password_hash";

}  // namespace

std::u16string MakePasswordSalt() {
  GUID guid{};
  CoCreateGuid(&guid);
  std::uint8_t bytes[sizeof guid];
  std::memcpy(bytes, &guid, sizeof guid);
  return FormatGuidText(bytes);
}

SaltedPasswordHash HashPasswordWithNewSalt(const char16_t* password, const char* sourceFile) {
  SaltedPasswordHash made{MakePasswordSalt(), {}};
  uvo::iface_ptr_t<uvo::IServiceLocator> locator;
  locator.attach(GetPluginServiceLocator());
  UVO_CHECK_AT(locator, sourceFile, __LINE__);
  uvo::iface_ptr_t<encryption::IPasswordHashProvider> provider;
  UVO_CHECK_RESULT_AT(locator->GetInterface(encryption::IPasswordHashProvider::Iid, 0, provider.put_void()), sourceFile,
                      __LINE__);
  UVO_CHECK_AT(provider, sourceFile, __LINE__);
  // A null password is hashed as the empty string, not refused.
  UVO_CHECK_RESULT_AT(provider->GetPasswordHash(uvo::types::u16string_t(password != nullptr ? password : u""),
                                                uvo::types::u16string_t(made.salt.c_str()), made.hash),
                      sourceFile, __LINE__);
  return made;
}

bool cNodeSetPasswdHashQwerol::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  result.Clear();
  UVO_CHECK_AT(execute, kSourceFile, __LINE__);
  UVO_CHECK_AT(args_[0] != nullptr && args_[1] != nullptr && args_[2] != nullptr, kSourceFile, __LINE__);

  cNodeValue password;
  EvalArg(args_[0], context, password);
  UVO_CHECK_AT(password.GetKind() == cNodeValue::kText, kSourceFile, __LINE__);
  cWString passwordText;
  password.ToWString(passwordText);

  const SaltedPasswordHash made = HashPasswordWithNewSalt(passwordText.Text(), kSourceFile);

  // Both outputs are written only after hashing has succeeded, so a failed check in the helper
  // leaves the two arguments untouched.
  cNodeValue saltValue(made.salt.c_str());
  args_[1]->Exec(saltValue, context, false);
  cNodeValue hashValue(made.hash.c_str());
  args_[2]->Exec(hashValue, context, false);
  return true;
}

}  // namespace product::ui
