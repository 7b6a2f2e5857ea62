/*
 * Reports what is missing from password protection settings, clears their credentials and compares
 * two of them field by field.
 */
#include <product/common/general_settings.h>

tDWORD cPasswordProtectionSettings::GetState() const noexcept {
  // While protection is off, only a leftover hash or salt is reported.
  if (!Enabled) return PasswordHash.IsEmpty() && Salt.IsEmpty() ? 0 : kStaleCredentials;
  tDWORD state = 0;
  if (!AllOperations && (OperationMask & kSelectableOperations) == 0) state |= kNoOperation;
  if (UserName.IsEmpty()) state |= kNoUser;
  // Hash and salt count as one password: lacking either sets the flag.
  if (PasswordHash.IsEmpty() || Salt.IsEmpty()) state |= kNoPassword;
  return state;
}

// The user name and the choice of operations stay; GetState then returns 0.
void cPasswordProtectionSettings::ClearCredentials() noexcept {
  Enabled = 0;
  PasswordHash.Clear();
  Salt.Clear();
}

bool operator==(const cPasswordProtectionSettings& a, const cPasswordProtectionSettings& b) {
  return a.Enabled == b.Enabled && a.AllOperations == b.AllOperations && a.OperationMask == b.OperationMask &&
         a.PasswordHash == b.PasswordHash && a.Salt == b.Salt && a.UserName == b.UserName;
}
