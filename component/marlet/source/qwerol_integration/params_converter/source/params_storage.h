#pragma once
// Storage nodes over the management server's parameter containers: the
// framework serializer writes and reads a structure through them. A record
// node stands for one container, an array node for one ARRAY_T value whose
// elements are named by their decimal index. While reading, a record node
// may note every name it found in a mirror container, so that the converter
// can tell which values the structure did not consume.
//
// A call's top node lives on the caller's stack (uvo::AutoObject); the nodes
// it opens are heap objects counted in the module's live objects.

#include <component/uvo/rtl/error_handling/manage_exception.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/serialization/storage.h>
#include <component/uvo/tracer/tracer.h>

#include "library_calls.h"
#include "policy_entry.h"

#include <mostrel/qnerr.h>
#include <mostrel/qnpar.h>

#include <cstdint>
#include <exception>

namespace params_converter {

class ParamsSerializer;

// Library objects share the framework's reference discipline.
template <class T>
using qn_ptr = uvo::iface_ptr_t<T>;

// Mode 1: absent names are skipped; any other mode: absent names are failures.
inline constexpr std::int32_t kSkipAbsent = 1;

// What every node kind shares: the node operations of the serializer's walk
// over four own operations that each kind answers in its own way.
class ParamsStorageBase : public uvo::IStorage {
 public:
  using interface_map =
      uvo::InterfaceMap<uvo::InterfaceEntry<0, uvo::IStorage>, uvo::InterfaceEntry<uvo::IStorage::Iid, uvo::IStorage>>;

  // mirror may be null (nothing is noted).
  ParamsStorageBase(uvo::IServiceLocator* locator, ParamsSerializer* serializer, QNPAR::Params* mirror,
                    std::int32_t mode);
  virtual ~ParamsStorageBase();
  ParamsStorageBase(const ParamsStorageBase&) = delete;
  ParamsStorageBase& operator=(const ParamsStorageBase&) = delete;

  uvo::result_t CreateNode(const char* name, uvo::IStorage** node) noexcept override;
  uvo::result_t RemoveNode(const char* name) noexcept override;
  uvo::result_t GetNode(std::uint32_t index, uvo::IStorage** node) noexcept override;
  uvo::result_t GetNode(const char* name, uvo::IStorage** node) noexcept override;
  uvo::result_t GetName(char* buffer, std::uint32_t* size) noexcept override;
  uvo::result_t GetNodesCount(std::uint32_t* count) noexcept override;
  uvo::result_t GetNodeName(std::uint32_t index, char* buffer, std::uint32_t* size) noexcept override;
  uvo::result_t GetValuesCount(std::uint32_t* count) noexcept override;
  uvo::result_t GetValueName(std::uint32_t index, char* buffer, std::uint32_t* size) noexcept override;
  uvo::result_t SetValue(const char* name, const uvo::types::variant_t* value,
                         uvo::IValueTextConverter* converter) noexcept override;
  uvo::result_t GetValue(std::uint32_t index, uvo::types::variant_t* value,
                         uvo::IValueTextConverter* converter) noexcept override;
  uvo::result_t GetValue(const char* name, uvo::types::variant_t* value,
                         uvo::IValueTextConverter* converter) noexcept override;
  uvo::result_t Flush() noexcept override;

  // The node's own operations; library failures throw.
  // Stores `value` under `name`.
  virtual void PutValue(const char16_t* name, QNPAR::Value* value) = 0;
  // The value of `name` (a new reference) and, when the node has a mirror, the
  // mirror container of a nested container (a new reference or null); false
  // when absent.
  virtual bool FindValue(const char16_t* name, qn_ptr<QNPAR::Value>& value, qn_ptr<QNPAR::Params>& mirrorChild) = 0;
  // A new heap node over a nested container; name is what the interface
  // received (null when there is none).
  virtual uvo::iface_ptr_t<uvo::IStorage> OpenChildNode(const char* name, QNPAR::Params* params,
                                                        QNPAR::Params* mirrorChild) = 0;
  // The value answered for an absent "unique_id".
  virtual qn_ptr<QNPAR::Value> MakeIdValue(std::uint32_t id) = 0;

  uvo::IServiceLocator* Locator() const noexcept { return locator_.get(); }
  uvo::ITracer* Tracer() const noexcept { return tracer_.get(); }
  QNPAR::ValuesFactory* Factory() const noexcept { return factory_.get(); }
  ParamsSerializer* Serializer() const noexcept;
  QNPAR::Params* Mirror() const noexcept { return mirror_.get(); }
  std::int32_t Mode() const noexcept { return mode_; }

 private:
  // Members are released in the reverse order: mirror, serializer, factory, tracer, locator.
  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
  qn_ptr<QNPAR::ValuesFactory> factory_;
  uvo::iface_ptr_t<uvo::IObject> serializer_;
  qn_ptr<QNPAR::Params> mirror_;
  std::int32_t mode_;
};

// A record node: one container, nested containers as child nodes.
class ParamsStorage : public ParamsStorageBase {
 public:
  ParamsStorage(uvo::IServiceLocator* locator, ParamsSerializer* serializer, QNPAR::Params* params,
                QNPAR::Params* mirror, std::int32_t mode);
  ~ParamsStorage() override;

  // A new heap node.
  static uvo::iface_ptr_t<uvo::IStorage> Create(uvo::IServiceLocator* locator, ParamsSerializer* serializer,
                                                QNPAR::Params* params, QNPAR::Params* mirror, std::int32_t mode);

  void PutValue(const char16_t* name, QNPAR::Value* value) override;
  bool FindValue(const char16_t* name, qn_ptr<QNPAR::Value>& value, qn_ptr<QNPAR::Params>& mirrorChild) override;
  uvo::iface_ptr_t<uvo::IStorage> OpenChildNode(const char* name, QNPAR::Params* params,
                                                QNPAR::Params* mirrorChild) override;
  qn_ptr<QNPAR::Value> MakeIdValue(std::uint32_t id) override;

  QNPAR::Params* Params() const noexcept { return params_.get(); }

  // The plain rules of PutValue and FindValue, for kinds that wrap values.
  void PutPlainValue(const char16_t* name, QNPAR::Value* value);
  bool FindPlainValue(const char16_t* name, qn_ptr<QNPAR::Value>& value, qn_ptr<QNPAR::Params>& mirrorChild);

 private:
  qn_ptr<QNPAR::Params> params_;
};

// A record node whose values are policy entries; the flags of the entry of
// a value named v go to and come from the path lists as prefix + v.
class PolicyParamsStorage : public ParamsStorage {
 public:
  PolicyParamsStorage(uvo::IServiceLocator* locator, ParamsSerializer* serializer, QNPAR::Params* params,
                      QNPAR::Params* mirror, std::int32_t mode, const PolicyFlagSpecs& specs,
                      uvo::types::u16string_t prefix);
  ~PolicyParamsStorage() override;

  static uvo::iface_ptr_t<uvo::IStorage> Create(uvo::IServiceLocator* locator, ParamsSerializer* serializer,
                                                QNPAR::Params* params, QNPAR::Params* mirror, std::int32_t mode,
                                                const PolicyFlagSpecs& specs, const uvo::types::u16string_t& prefix);

  void PutValue(const char16_t* name, QNPAR::Value* value) override;
  // Unwraps the entry: its flags go to the lists, its "QNPRSS_Val" is the value.
  bool FindValue(const char16_t* name, qn_ptr<QNPAR::Value>& value, qn_ptr<QNPAR::Params>& mirrorChild) override;
  uvo::iface_ptr_t<uvo::IStorage> OpenChildNode(const char* name, QNPAR::Params* params,
                                                QNPAR::Params* mirrorChild) override;
  qn_ptr<QNPAR::Value> MakeIdValue(std::uint32_t id) override;

 private:
  PolicyFlagSpecs specs_;
  uvo::types::u16string_t prefix_;
};

// An array node: one ARRAY_T value, elements named by their decimal index.
class ParamsArrayStorage : public ParamsStorageBase {
 public:
  ParamsArrayStorage(uvo::IServiceLocator* locator, ParamsSerializer* serializer, QNPAR::ArrayValue* array,
                     std::int32_t mode);
  ~ParamsArrayStorage() override;

  static uvo::iface_ptr_t<uvo::IStorage> Create(uvo::IServiceLocator* locator, ParamsSerializer* serializer,
                                                QNPAR::ArrayValue* array, std::int32_t mode);

  uvo::result_t GetNodesCount(std::uint32_t* count) noexcept override;
  uvo::result_t GetNodeName(std::uint32_t index, char* buffer, std::uint32_t* size) noexcept override;
  uvo::result_t GetValuesCount(std::uint32_t* count) noexcept override;

  void PutValue(const char16_t* name, QNPAR::Value* value) override;
  bool FindValue(const char16_t* name, qn_ptr<QNPAR::Value>& value, qn_ptr<QNPAR::Params>& mirrorChild) override;
  uvo::iface_ptr_t<uvo::IStorage> OpenChildNode(const char* name, QNPAR::Params* params,
                                                QNPAR::Params* mirrorChild) override;
  qn_ptr<QNPAR::Value> MakeIdValue(std::uint32_t id) override;

 private:
  std::size_t IndexOf(const char16_t* name) const;

  qn_ptr<QNPAR::ArrayValue> array_;
};

}  // namespace params_converter
