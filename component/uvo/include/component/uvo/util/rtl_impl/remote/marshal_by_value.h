#pragma once
// Objects that cross a connection by value: the receiver re-creates them from their state
// (class id, bytes, files) instead of calling back into the sender.

#include <component/uvo/rtl/object.h>
#include <component/uvo/util/rtl_impl/remote/transport.h>

#include <cstdint>

namespace uvo::remoting {

// Gives the state of one object marshalled by value.
struct IStateProvider : IObject {
  static constexpr iid_t Iid = 0x6B1E5A03;

  // On success *state owns what it holds (its files included).
  virtual result_t GetState(MarshalledState* state) = 0;

 protected:
  ~IStateProvider() = default;
};

// Answered by objects that may be marshalled by value. Never queried across a connection.
struct IMarshalByValue : IObject {
  static constexpr iid_t Iid = 0x3D9008F7;

  // The callee receives the context's object with a reference of its own, and releases it.
  virtual result_t CreateStateProvider(StateContext context, IStateProvider** provider) = 0;

 protected:
  ~IMarshalByValue() = default;
};

// Created through IObjectFactory2 for the class id of a state.
struct IMarshalledObjectFactory : IObject {
  static constexpr iid_t Iid = 0xBD5DB711;

  // May move what it needs out of *state; what is left stays the caller's.
  virtual result_t CreateFromState(MarshalledState* state, iid_t iid, void** out) = 0;

 protected:
  ~IMarshalledObjectFactory() = default;
};

}  // namespace uvo::remoting

namespace uvo {

// Creates instances by class id; asked from the service locator.
struct IObjectFactory2 : IObject {
  static constexpr iid_t Iid = 0xA585D861;

  // The four reserved words are passed as 0.
  virtual result_t CreateInstance(clsid_t classId, iid_t iid, IServiceLocator* locator, std::uintptr_t reserved1,
                                  std::uintptr_t reserved2, std::uintptr_t reserved3, std::uintptr_t reserved4,
                                  void** out) = 0;

 protected:
  ~IObjectFactory2() = default;
};

}  // namespace uvo
