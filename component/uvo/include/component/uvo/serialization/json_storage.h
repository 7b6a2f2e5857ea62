#pragma once
// The JSON storage: uvo::IStorage over a JSON document tree, loaded from and
// saved to a uvo::IIO. A node is a JSON object or array; a child node is a
// member (or array slot) holding an object, an array or null; a value is a
// member holding a leaf. A node whose first entry is an item ("0000", ...)
// becomes an array and then takes only index names.
//
//   uvo::iface_ptr_t<uvo::IJsonStorageFactory2> factory = ...;  // class kJsonStorageFactoryClassId
//   uvo::iface_ptr_t<uvo::IStorage> root;
//   factory->Create(io, nullptr, false, root.put());              // written to io on Flush
//
// Values are written as JSON strings, numbers and booleans chosen by their
// kind and read back by the kind asked for; an empty variant takes a kind
// inferred from the text. Setting a value under an existing name replaces
// that member. Missing nodes and values answer eNotFound (0x8000004C).
// Child node objects keep their root, and with it the document, alive; a
// node whose entry was removed or replaced through another node answers
// eInvalidState. A storage takes no lock: one thread at a time uses a
// document and its nodes.

#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/serialization/storage.h>
#include <component/uvo/system/io/io.h>

#include <cstdint>

namespace uvo {

inline constexpr clsid_t kJsonStorageFactoryClassId = 0x0D08A85C;

// Layout and behaviour of a storage; a null pointer selects these defaults.
struct JsonStorageOptions {
  // Added to the indentation of a member's value; negative: compact layout.
  std::int32_t valueIndent = 4;
  // Indentation per level; negative: no line breaks (and, compact, no blanks).
  std::int32_t indentStep = 2;
  // Non-zero: SetValue of "unique_id" stores nothing and succeeds.
  std::uint8_t skipUniqueId = 0;
  // Non-zero: names and values are separated by "=>" (which Load refuses).
  std::uint8_t arrow = 0;
};

struct IJsonStorageFactory : IObject {
  static constexpr iid_t Iid = 0x2D52630A;

  // As IJsonStorageFactory2 without saving on release.
  virtual result_t Create(IIO* io, const JsonStorageOptions* options, IStorage** storage) = 0;
  virtual result_t Load(IIO* io, bool readOnly, const JsonStorageOptions* options, IStorage** storage) = 0;

 protected:
  ~IJsonStorageFactory() = default;
};

struct IJsonStorageFactory2 : IObject {
  static constexpr iid_t Iid = 0xFA2D0570;

  // A new empty document that Flush writes to `io`. With autoFlush a modified
  // document is also saved when the root is released.
  virtual result_t Create(IIO* io, const JsonStorageOptions* options, bool autoFlush, IStorage** storage) = 0;
  // Reads the document from `io`, which must hold an object or an array
  // (eUnexpected otherwise). A read-only storage keeps no target: its Flush
  // fails with eInvalidState.
  virtual result_t Load(IIO* io, bool readOnly, const JsonStorageOptions* options, bool autoFlush,
                        IStorage** storage) = 0;

 protected:
  ~IJsonStorageFactory2() = default;
};

// The factory, as the serialization module creates it (simple strategy).
class JsonStorageFactory : public IJsonStorageFactory, public IJsonStorageFactory2 {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IJsonStorageFactory>,
                                     InterfaceEntry<IJsonStorageFactory::Iid, IJsonStorageFactory>,
                                     InterfaceEntry<IJsonStorageFactory2::Iid, IJsonStorageFactory2>>;
  static constexpr const char* kConstructionFailureContext = "Object2Factory";

  result_t Create(IIO* io, const JsonStorageOptions* options, IStorage** storage) noexcept override;
  result_t Load(IIO* io, bool readOnly, const JsonStorageOptions* options, IStorage** storage) noexcept override;
  result_t Create(IIO* io, const JsonStorageOptions* options, bool autoFlush, IStorage** storage) noexcept override;
  result_t Load(IIO* io, bool readOnly, const JsonStorageOptions* options, bool autoFlush,
                IStorage** storage) noexcept override;
};

}  // namespace uvo
