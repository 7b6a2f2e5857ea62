/*
 * Provides the serialization engine object and the factory that creates it. Both directions begin
 * with a fixed stream header and then hand a root context and the type node to the recursive value
 * writer or reader. The factory looks up a tracer once and passes it to each engine it creates,
 * along with the option and resolver given for that engine.
 */
#include <component/uvo/serialization/engine/engine.h>

#include <component/uvo/rtl/error_handling/manage_exception.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/serialization/engine/stream_reader.h>
#include <component/uvo/serialization/engine/stream_writer.h>
#include <component/uvo/serialization/engine/type_code.h>

#include <cstring>

namespace uvo {

namespace {

class SerializationEngine : public ISerializationEngine {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, ISerializationEngine>,
                                     InterfaceEntry<ISerializationEngine::Iid, ISerializationEngine>>;

  // The resolver is used only when reading; Serialize passes a null one in its context.
  SerializationEngine(ITracer* tracer, std::int32_t option, ITypeNodeResolver* resolver) noexcept
      : tracer_(tracer), option_(option), resolver_(resolver) {}

  result_t Serialize(const TypeNode* node, const void* value, IIO* stream) noexcept override {
    if (node == nullptr || value == nullptr || stream == nullptr) return eInvalidArgument;
    // The header goes out before the value because ReadHeader expects it at the front of the
    // stream.
    const result_t header = serialization::engine::WriteStreamHeader(stream);
    if (UVO_FAILED(header)) return header;
    const SerWalkContext root{tracer_.get(), nullptr, nullptr, stream, 0, nullptr, nullptr};
    return serialization::engine::WriteValue(*node, root, value);
  }

  result_t Deserialize(IIO* stream, const TypeNode* node, void* value) noexcept override {
    if (node == nullptr || value == nullptr || stream == nullptr) return eInvalidArgument;
    const result_t header = ReadHeader(stream);
    if (UVO_FAILED(header)) return header;
    // Collects storage during the read that cannot be left with the caller. It has to outlive
    // ReadValue, whose context holds a pointer to it.
    SerAllocationKeeper keeper;
    const SerWalkContext root{tracer_.get(), nullptr, nullptr, stream, 0, resolver_.get(), &keeper};
    const result_t result = serialization::engine::ReadValue(*node, root, value);
    // Kept storage is released here, and whatever referred to it in the value is reset.
    const bool kept = !keeper.Empty();
    // Emptiness must be sampled before this call. A read error takes precedence; a read that
    // succeeded but needed kept storage is reported as eNotSupported.
    keeper.ReleaseAll();
    if (UVO_FAILED(result)) return result;
    return kept ? eNotSupported : sOk;
  }

 private:
  static result_t ReadHeader(IIO* stream) noexcept {
    std::uint8_t header[serialization::engine::kStreamHeaderSize];
    serialization::engine::StreamReader reader(stream);
    const result_t result = reader.ReadBytes(header, sizeof(header));
    if (UVO_FAILED(result)) return result;
    // The header must match byte for byte; a difference is reported as eInvalidVersion before any
    // part of the value is read.
    return std::memcmp(header, serialization::engine::kStreamHeader, sizeof(header)) == 0 ? sOk : eInvalidVersion;
  }

  iface_ptr_t<ITracer> tracer_;
  // Kept for whoever created the engine; it changes nothing here.
  [[maybe_unused]] std::int32_t option_;
  iface_ptr_t<ITypeNodeResolver> resolver_;
};

using SerializationEngineObject = Object<SerializationEngine, SimpleObjectFactory>;

}  // namespace

SerializationEngineFactory::SerializationEngineFactory(IServiceLocator* locator) {
  // A tracer is optional: if the lookup fails, the pointer is reset and engines are created
  // without one.
  if (locator != nullptr && UVO_FAILED(locator->GetInterface(ITracer::Iid, 0, tracer_.put_void()))) tracer_.reset();
}

// Being noexcept, it reports failure through the returned struct: failed is 1 with the error in
// code, or 0 with the object in engine.
EngineCreationResult SerializationEngineFactory::CreateEngine(std::int32_t option,
                                                              ITypeNodeResolver* resolver) noexcept {
  EngineCreationResult created{};
  SerializationEngineObject* engine = nullptr;
  const result_t result = SerializationEngineObject::Create(nullptr, &engine, tracer_.get(), option, resolver);
  if (UVO_FAILED(result)) {
    created.failed = 1;
    created.code = result;
  } else {
    created.failed = 0;
    created.engine = engine;
  }
  return created;
}

result_t CreateSerializationEngineFactory(IServiceLocator* locator, iid_t iid, void** out) noexcept {
  return CreateObjectInstance<SerializationEngineFactory, SimpleObjectFactory>(locator, iid, out, locator);
}

}  // namespace uvo
