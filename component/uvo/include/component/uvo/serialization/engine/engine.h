#pragma once
// The serialization engine as framework objects: the engine factory (class
// kSerializationEngineFactoryClassId) creates engines that write a value
// described by a type node into an IIO stream and read it back.
//
// Stream: the 4 header bytes 01 00 08 00, then the value.
//
//   uvo::iface_ptr_t<uvo::ISerializationEngineFactory> factory;
//   uvo::CreateSerializationEngineFactory(locator, uvo::ISerializationEngineFactory::Iid, factory.put_void());
//   const uvo::EngineCreationResult created = factory->CreateEngine(0, resolver);   // resolver may be null
//   uvo::iface_ptr_t<uvo::ISerializationEngine> engine;
//   if (!created.failed) engine.attach(created.engine);
//   engine->Serialize(&node, &value, io);
//   engine->Deserialize(io, &node, &value);

#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/system/io/io.h>
#include <component/uvo/tracer/tracer.h>

#include <cstdint>

namespace uvo {

struct TypeNode;
struct ITypeNodeResolver;

inline constexpr clsid_t kSerializationEngineFactoryClassId = 0x387255CD;

struct ISerializationEngine : IObject {
  static constexpr iid_t Iid = 0x7FC56A0A;

  virtual result_t Serialize(const TypeNode* node, const void* value, IIO* stream) = 0;
  // The stream comes first here. eNotSupported when the read had to allocate
  // storage (pointees below optionals, texts of text references, ...): that
  // storage is released and the value must be discarded.
  virtual result_t Deserialize(IIO* stream, const TypeNode* node, void* value) = 0;

 protected:
  ~ISerializationEngine() = default;
};

// What CreateEngine gives: a new engine reference, or the failure's code.
struct EngineCreationResult {
  std::uint8_t failed;
  union {
    ISerializationEngine* engine;
    result_t code;
  };
};

struct ISerializationEngineFactory : IObject {
  static constexpr iid_t Iid = 0xBC8460F1;

  // `option` is kept by the engine only. The engine holds a reference on
  // `resolver` (may be null; any values then cannot be read).
  virtual EngineCreationResult CreateEngine(std::int32_t option, ITypeNodeResolver* resolver) = 0;

 protected:
  ~ISerializationEngineFactory() = default;
};

// Answers IObject and ISerializationEngineFactory; created with the simple
// strategy from a locator, whose tracer it keeps.
class SerializationEngineFactory : public ISerializationEngineFactory {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, ISerializationEngineFactory>,
                                     InterfaceEntry<ISerializationEngineFactory::Iid, ISerializationEngineFactory>>;
  static constexpr const char* kConstructionFailureContext = "Object2Factory";

  // A locator without tracer (or none) gives engines that report nothing.
  explicit SerializationEngineFactory(IServiceLocator* locator);

  EngineCreationResult CreateEngine(std::int32_t option, ITypeNodeResolver* resolver) noexcept override;

 private:
  iface_ptr_t<ITracer> tracer_;
};

// The class's CreateInstance: a new engine factory answering `iid` in *out
// (eNoInterface for an id other than 0 and ISerializationEngineFactory::Iid).
result_t CreateSerializationEngineFactory(IServiceLocator* locator, iid_t iid, void** out) noexcept;

}  // namespace uvo
