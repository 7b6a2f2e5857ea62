// The plug-in's side of the management-server library's object model: reference counting and the
// query by interface name, once for every console object of the plug-in.
//
//   class CCompatibilityInfo : public QNSTD::QNBaseImpl<QNPlugin::ICompatibilityInfo, 1> { ... };
//
// The interface's qualified name comes from QNSTD::QNInterfaceName<I>, declared below for the
// interfaces the plug-in implements; another interface declares its own with
// QNSTD_DECLARE_INTERFACE_NAME.
#pragma once

#include <mostrel/qnerr.h>
#include <mostrel/qnstd.h>

#include <component/uvo/text/digits.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace QNSTD {

// The text an interface answers to in QueryInterface.
template <class I>
struct QNInterfaceName;

}  // namespace QNSTD

// The qualified name as written is the name the console asks for.
#define QNSTD_DECLARE_INTERFACE_NAME(Interface)        \
  template <>                                          \
  struct QNSTD::QNInterfaceName<Interface> {           \
    static constexpr const char* value = #Interface; \
  }

namespace QNPlugin {
class ICompatibilityInfo;
class IDefaultsProvider2;
class IPropGrouping;
class INHTaskpadLinkGrouping;
class IContextMenuExtender;
class IFirstTimeProductSetup;
}  // namespace QNPlugin
namespace QNPRSS {
class SettingsStorage;
}  // namespace QNPRSS

QNSTD_DECLARE_INTERFACE_NAME(QNPlugin::ICompatibilityInfo);
QNSTD_DECLARE_INTERFACE_NAME(QNPlugin::IDefaultsProvider2);
QNSTD_DECLARE_INTERFACE_NAME(QNPlugin::IPropGrouping);
QNSTD_DECLARE_INTERFACE_NAME(QNPlugin::INHTaskpadLinkGrouping);
QNSTD_DECLARE_INTERFACE_NAME(QNPlugin::IContextMenuExtender);
QNSTD_DECLARE_INTERFACE_NAME(QNPlugin::IFirstTimeProductSetup);
QNSTD_DECLARE_INTERFACE_NAME(QNPRSS::SettingsStorage);

namespace QNSTD {
namespace detail {

// Interfaces derived from QNBase alone (a configurator) have no query by name.
template <class I, bool Queried = std::is_base_of_v<QNBaseQI, I>>
class QNQueryImpl : public I {
 protected:
  ~QNQueryImpl() = default;
};

template <class I>
class QNQueryImpl<I, true> : public I {
 public:
  bool QueryInterface(const char* name, void** out) override {
    if (out == nullptr) {
      std::u16string pointer = u"0x";
      uvo::text::AppendHex(pointer, reinterpret_cast<std::uintptr_t>(out), uvo::text::HexCase::Upper,
                           2 * sizeof(void*));
      QNERR_throwError("QNSTD", STDE_RANGE, __FILE__, __LINE__, nullptr, pointer.c_str(), u"ppObject");
    }
    if (name != nullptr &&
        (std::strcmp(name, "QNSTD::QNBaseQI") == 0 || std::strcmp(name, QNInterfaceName<I>::value) == 0)) {
      *out = static_cast<I*>(this);
      this->AddRef();
      return true;
    }
    *out = nullptr;
    return false;
  }

 protected:
  ~QNQueryImpl() = default;
};

}  // namespace detail

// Counted object of interface `I`, created with one reference that its creator owns. N = 1
// counts through the library's interlocked operations (objects shared between console threads),
// N = 0 plainly (objects of one thread). The Release that reaches 0 calls the interface's
// deleting destructor, which destroys the most derived object.
template <class I, int N>
class QNBaseImpl : public detail::QNQueryImpl<I> {
  static_assert(N == 0 || N == 1, "N selects the counter: 1 interlocked, 0 plain");

 public:
  unsigned long AddRef() override {
    if constexpr (N == 1) {
      return static_cast<unsigned long>(QNSTD_InterlockedIncrement(&count_));
    } else {
      return static_cast<unsigned long>(++count_);
    }
  }

  unsigned long Release() override {
    std::int32_t left = 0;
    if constexpr (N == 1) {
      left = QNSTD_InterlockedDecrement(&count_);
    } else {
      left = --count_;
    }
    if (left == 0) this->DeletingDestructor(kDeleteFree);
    return static_cast<unsigned long>(left);
  }

  void DeletingDestructor(std::uint32_t flags) override {
    if ((flags & kDeleteFree) != 0) {
      delete this;
    } else {
      this->~QNBaseImpl();
    }
  }

  QNBaseImpl(const QNBaseImpl&) = delete;
  QNBaseImpl& operator=(const QNBaseImpl&) = delete;

 protected:
  QNBaseImpl() = default;
  // The C++ destructor's slots come after the interface's last one, so the table the console
  // sees keeps its layout.
  virtual ~QNBaseImpl() = default;

 private:
  std::int32_t count_ = 1;
};

}  // namespace QNSTD
