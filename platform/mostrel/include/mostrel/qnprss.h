#pragma once
// The management server library's settings storage: sections of parameter containers under
// product, version and section keys. Texts are UTF-16. Failures throw a QNERR::Error by pointer.

#include <mostrel/qnpar.h>
#include <mostrel/qnstd.h>

#include <cstdint>

namespace QNPRSS {

// Slots: 0 AddRef, 1 Release, 2 QueryInterface ("QNPRSS::SettingsStorage"), 3 to 15 below,
// 16 the deleting destructor. The operations the system does not call have neutral names and
// untyped arguments.
class SettingsStorage : public QNSTD::QNBaseQI {
 public:
  // A new container with the section's values, with one reference for the caller.
  virtual void ReadSection(const char16_t* product, const char16_t* version, const char16_t* section,
                           QNPAR::Params** out) = 0;
  virtual void Operation4(const void*, const void*, const void*, const void*) = 0;
  virtual void Operation5(const void*, const void*, const void*, const void*) = 0;
  virtual void Operation6(const void*, const void*, const void*, const void*) = 0;
  // Replaces the section by the container's values.
  virtual void WriteSection(const char16_t* product, const char16_t* version, const char16_t* section,
                            QNPAR::Params* params) = 0;
  virtual void Operation8(const void*, const void*, const void*, const void*) = 0;
  // Creates the key of a section; an empty version or section names the level above it.
  virtual void CreateSection(const char16_t* product, const char16_t* version, const char16_t* section) = 0;
  virtual void Operation10(const void*, const void*, const void*) = 0;
  virtual void Operation11(const void*) = 0;
  virtual void Operation12(const void*, const void*, const void*) = 0;
  virtual void Operation13(const void*, const void*, const void*, const void*, const void*) = 0;
  virtual void Operation14(const void*, const void*, const void*, const void*) = 0;
  virtual void Operation15(const void*, const void*, const void*, const void*, const void*) = 0;
  virtual void DeletingDestructor(std::uint32_t flags) = 0;

 protected:
  ~SettingsStorage() = default;
};

// The parts of a policy entry: {"QNPRSS_Val": value, "QNPRSS_Mnd": bool, "QNPRSS_ValLck": bool}.
inline constexpr char16_t kPolicyValue[] = u"QNPRSS_Val";
inline constexpr char16_t kPolicyMandatory[] = u"QNPRSS_Mnd";
inline constexpr char16_t kPolicyLocked[] = u"QNPRSS_ValLck";

// Error codes of the settings storage (module "QNPRSS").
enum : std::int32_t {
  PRSSE_KEY_EXISTS = 1124,     // the key to create exists
  PRSSE_KEY_NOT_FOUND = 1125,  // no such section, nor its version key
  PRSSE_READ_ONLY = 1184,      // the storage refuses writes
  PRSSE_NO_SECTION = 1186,     // no such section under an existing version key
};

}  // namespace QNPRSS
