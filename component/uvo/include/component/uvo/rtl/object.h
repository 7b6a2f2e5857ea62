#pragma once
// The binary contract every framework object follows: reference counting and
// interfaces found by 32-bit number.

#include <component/uvo/rtl/result.h>

#include <cstdint>

namespace uvo {

using iid_t = std::uint32_t;
using clsid_t = std::uint32_t;

struct IObject {
  static constexpr iid_t Iid = 0;

  virtual std::int32_t AddRef() = 0;
  virtual std::int32_t Release() = 0;
  // On success *out holds a new reference to the interface `iid`; otherwise
  // *out is null and the result is eNoInterface.
  virtual result_t QueryInterface(iid_t iid, void** out) = 0;

 protected:
  ~IObject() = default;
};

struct IServiceLocator : IObject {
  static constexpr iid_t Iid = 0x84B5BC07;
  // `param` selects a class id; 0 means any.
  virtual result_t GetInterface(iid_t iid, std::uint32_t param, void** out) = 0;

 protected:
  ~IServiceLocator() = default;
};

struct IObjectFactory : IObject {
  static constexpr iid_t Iid = 0x80077A33;
  virtual result_t CreateInstance(IServiceLocator* locator, iid_t iid, void** out) = 0;

 protected:
  ~IObjectFactory() = default;
};

struct IShutdown : IObject {
  static constexpr iid_t Iid = 0xFE614BF3;
  virtual result_t Shutdown() = 0;

 protected:
  ~IShutdown() = default;
};

}  // namespace uvo
