#pragma once
// The XML storage: uvo::IStorage over an XML document in memory. A node is an
// element, its child nodes are child elements, its named values are
// attributes and the value with the empty name is the element's text. Names
// pass through MakeXmlTagName, so the item "0001" is stored as "item_0001".
// Children sharing a name are told apart by position: nodes answer
// uvo::IStorageNodeRemoval, counting child elements as GetNode by index does.
// A storage takes no lock: one thread at a time uses a document and its nodes.
//
//   uvo::iface_ptr_t<uvo::IXmlStorageFactory2> factory = ...;   // "UVO XML Storage Factory 2"
//   uvo::iface_ptr_t<uvo::IStorage> root;
//   factory->Create(io, "settings", root.put());                  // written to io on Flush
//
// Documents go out with four-space indentation and CRLF line breaks. Saving
// to a path writes a temporary file in the same folder and renames it over
// the target, so a failed save leaves the old file whole.
//
// Documents are read as UTF-8 whatever they declare; text that is not UTF-8
// (or a character reference beyond Unicode) is a parse error (eMediaError).
// Element texts keep their white space; a text among child elements loses the
// line breaks and indentation around it, and one that would lose blanks that
// way, or holds only white space, is written as a CDATA section.

#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/serialization/storage.h>
#include <component/uvo/system/io/io.h>
#include <component/uvo/types/basic_string.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace uvo {

inline constexpr clsid_t kXmlStorageFactoryClassId = 0x624D978F;
inline constexpr clsid_t kXmlStorageFactory2ClassId = 0x6332D8FD;

// Parse-error record of IXmlStorageFactory2::LoadWithErrorInfo.
struct XmlStorageErrorInfo {
  // The XML library's error text, or the text of a failed read.
  types::u16string_t description;
  // 1-based place of the error.
  std::int32_t line = 0;
  std::int32_t column = 0;
  // One of xml_parse_error.
  std::int32_t code = 0;
};

namespace xml_parse_error {

inline constexpr std::int32_t None = 0;
inline constexpr std::int32_t General = 1;
inline constexpr std::int32_t DocumentEmpty = 2;
inline constexpr std::int32_t ElementName = 3;
inline constexpr std::int32_t ElementValue = 4;
inline constexpr std::int32_t Attributes = 5;
inline constexpr std::int32_t EmptyElement = 6;
inline constexpr std::int32_t EndTag = 7;
inline constexpr std::int32_t Unknown = 8;
inline constexpr std::int32_t Declaration = 9;
inline constexpr std::int32_t TopOnly = 10;
inline constexpr std::int32_t EmbeddedNull = 11;
inline constexpr std::int32_t Identifier16 = 12;

}  // namespace xml_parse_error

// The parse-error code of an XML library error identifier.
std::int32_t XmlParseErrorCodeOf(int libraryError) noexcept;

struct IXmlStorageFactory : IObject {
  static constexpr iid_t Iid = 0x570372FA;

  // Parses NUL-terminated UTF-8 text; the storage is read-only and never saved.
  virtual result_t LoadFromString(const char* text, IStorage** storage) = 0;
  // A missing or empty file fails with eUnspecified when read-only and gives a
  // new document with an element "root" otherwise; the path is the save target.
  virtual result_t LoadFromFile(const char16_t* path, bool readOnly, IStorage** storage) = 0;
  // An empty stream: as an empty file. `io` is the save target.
  virtual result_t LoadFromIO(IIO* io, bool readOnly, IStorage** storage) = 0;
  // The caller's string itself receives the document on save and must outlive the storage.
  virtual result_t LoadFromWideString(types::u16string_t* text, bool readOnly, IStorage** storage) = 0;

 protected:
  ~IXmlStorageFactory() = default;
};

struct IXmlStorageFactory2 : IObject {
  static constexpr iid_t Iid = 0x47EAA67D;

  // A new writable document whose root element is MakeXmlTagName(rootName);
  // `io` (may be null) is the save target.
  virtual result_t Create(IIO* io, const char* rootName, IStorage** storage) = 0;
  // Parses the whole content of `io`, which must not be empty.
  virtual result_t Load(IIO* io, bool readOnly, IStorage** storage) = 0;
  // Load that describes a parse or read failure in *error (required).
  virtual result_t LoadWithErrorInfo(IIO* io, bool readOnly, IStorage** storage, XmlStorageErrorInfo* error) = 0;

 protected:
  ~IXmlStorageFactory2() = default;
};

// Per node object; a child node starts with the flags of the node that made it.
struct IXmlStorageFlags : IObject {
  static constexpr iid_t Iid = 0x7CE0C413;

  virtual result_t GetFlags(std::uint32_t* flags) = 0;
  virtual result_t SetFlags(std::uint32_t flags) = 0;

 protected:
  ~IXmlStorageFlags() = default;
};

// Element texts holding markup characters (and no "]]>") are written as CDATA.
inline constexpr std::uint32_t kXmlStorageCData = 0x1;

// The tag or attribute name stored for a storage name: the name itself when
// it starts with an ASCII letter, else "item_" + name; empty stays empty.
// Throws uvo::InvalidArgumentException for a character other than ASCII
// letters and digits, "-", ".", ":", "_" and bytes from 0x80.
std::string MakeXmlTagName(std::string_view name);

// The factories, as the serialization module creates them (simple strategy).
class XmlStorageFactory : public IXmlStorageFactory {
 public:
  using interface_map =
      InterfaceMap<InterfaceEntry<0, IXmlStorageFactory>, InterfaceEntry<IXmlStorageFactory::Iid, IXmlStorageFactory>>;
  static constexpr const char* kConstructionFailureContext = "Object2Factory";

  result_t LoadFromString(const char* text, IStorage** storage) noexcept override;
  result_t LoadFromFile(const char16_t* path, bool readOnly, IStorage** storage) noexcept override;
  result_t LoadFromIO(IIO* io, bool readOnly, IStorage** storage) noexcept override;
  result_t LoadFromWideString(types::u16string_t* text, bool readOnly, IStorage** storage) noexcept override;
};

class XmlStorageFactory2 : public IXmlStorageFactory2 {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IXmlStorageFactory2>,
                                     InterfaceEntry<IXmlStorageFactory2::Iid, IXmlStorageFactory2>>;
  static constexpr const char* kConstructionFailureContext = "Object2Factory";

  result_t Create(IIO* io, const char* rootName, IStorage** storage) noexcept override;
  result_t Load(IIO* io, bool readOnly, IStorage** storage) noexcept override;
  result_t LoadWithErrorInfo(IIO* io, bool readOnly, IStorage** storage, XmlStorageErrorInfo* error) noexcept override;
};

}  // namespace uvo
