#pragma once
// Interfaces of framework components that the system PS map remotes but that have no public
// header of their own. Times are 100-ns units since 1601-01-01 UTC.

#include <component/uvo/rtl/object.h>
#include <component/uvo/serialization/variant.h>
#include <component/uvo/types/basic_string.h>

#include <cstdint>

namespace uvo {

// Told that something it waits for happened.
struct INotificationSink : IObject {
  static constexpr iid_t Iid = 0xBB80B917;
  virtual result_t Notify() = 0;

 protected:
  ~INotificationSink() = default;
};

// A 32-bit setting with a default.
struct IValueSetting : IObject {
  static constexpr iid_t Iid = 0xB9A5309B;
  virtual result_t GetValue(std::uint32_t* value) = 0;
  virtual result_t SetValue(std::uint32_t value) = 0;
  virtual result_t GetDefaultValue(std::uint32_t* value) = 0;

 protected:
  ~IValueSetting() = default;
};

// The properties of a stored item, as a file has them.
struct IItemProperties : IObject {
  static constexpr iid_t Iid = 0x79E672F8;
  virtual result_t GetName(types::u16string_t* name) = 0;
  virtual result_t GetAttributes(std::uint32_t* attributes) = 0;
  virtual result_t GetCreationTime(std::uint64_t* time) = 0;
  virtual result_t GetLastAccessTime(std::uint64_t* time) = 0;
  virtual result_t GetLastWriteTime(std::uint64_t* time) = 0;
  virtual result_t GetSize(std::uint64_t* size) = 0;
  virtual result_t SetAttributes(std::uint32_t attributes) = 0;
  virtual result_t SetCreationTime(std::uint64_t time) = 0;
  virtual result_t SetLastAccessTime(std::uint64_t time) = 0;
  virtual result_t SetLastWriteTime(std::uint64_t time) = 0;

 protected:
  ~IItemProperties() = default;
};

// Asked to bring what it holds up to date.
struct IRefreshable : IObject {
  static constexpr iid_t Iid = 0xBBDF74F6;
  virtual result_t Refresh() = 0;

 protected:
  ~IRefreshable() = default;
};

// Walks a property container's values in id order.
struct IPropertyEnumerator : IObject {
  static constexpr iid_t Iid = 0xD7D72096;
  virtual result_t Reset() = 0;
  // sFalse past the last property; either output may be null.
  virtual result_t Next(std::uint32_t* id, types::variant_t* value) = 0;
  virtual result_t Skip(std::uint32_t count) = 0;

 protected:
  ~IPropertyEnumerator() = default;
};

// Typed values by 32-bit id.
struct IPropertyContainer : IObject {
  static constexpr iid_t Iid = 0x3A4E9AE4;
  // `value` may be null to ask whether the property is there.
  virtual result_t GetProperty(std::uint32_t id, types::variant_t* value) = 0;
  virtual result_t SetProperty(std::uint32_t id, const types::variant_t& value) = 0;
  virtual result_t EnumProperties(IPropertyEnumerator** enumerator) = 0;
  // `count` may be null.
  virtual result_t GetPropertyCount(std::uint32_t* count) = 0;

 protected:
  ~IPropertyContainer() = default;
};

}  // namespace uvo
