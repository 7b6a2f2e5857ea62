// The converter between settings objects and the management server's parameter containers, and
// its helpers: opening nested containers by name or by a path of names, the values the converter
// makes, a writer of policy entries, and the debug dump of a container.
#pragma once

#include <mostrel/qnpar.h>
#include <quindle/serializable.h>

#include <component/uvo/rtl/iface_ptr.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct cQWUnsupportedFields;

// The conversion context between settings objects and parameter containers: Serialize walks an
// object's descriptor and puts one entry per field, Deserialize reads them back. In policy mode
// each entry is a policy entry {"QNPRSS_Val": value, "QNPRSS_Mnd": BOOL_T} carrying the field's
// mandatory flag, and reading records "QNPRSS_ValLck"/"QNPRSS_Mnd" into the object's field masks.
// Copies share the container (each holds a reference); object and list are not owned.
class QNParams {
 public:
  // Option bits.
  static constexpr tDWORD kPolicy = 0x01;             // policy entries
  static constexpr tDWORD kMandatoryOnly = 0x02;      // reading: values not mandatory are absent
  static constexpr tDWORD kSkipLocked = 0x04;         // writing: locked fields are left out
  static constexpr tDWORD kKeepProductChildren = 0x08;  // writing: "Product" keeps its child profiles
  static constexpr tDWORD kWithStatistics = 0x10;     // "statistics" and "description" of a profile
  static constexpr tDWORD kConsume = 0x20;            // reading: entries are deleted once read
  static constexpr tDWORD kIgnoreFlags = 0x80;        // reading: the masks are left as they are

  explicit QNParams(QNPAR::Params* params = nullptr, tDWORD options = 0) noexcept;
  QNParams(QNPAR::Params* params, cSerializable* object, tDWORD options, cQWUnsupportedFields* unsupported) noexcept;
  // A context on `params` for `object` with the parent's options, inherited flag and list.
  QNParams(QNPAR::Params* params, cSerializable* object, const QNParams& parent) noexcept;
  QNParams(const QNParams& other) noexcept;
  QNParams& operator=(const QNParams& other) noexcept;
  ~QNParams();

  // The object (null: the context's own) written into the container, which is created when the
  // context has none. serId 0xFFFFFFFF: the object's own id.
  tERROR Serialize(cSerializable* object = nullptr, tDWORD serId = quindle::kAnyClass);
  // The container read into *object, or into a new object of the id (0xFFFFFFFF: the object's
  // own, else the container's "unique_id") handed back through it.
  tERROR Deserialize(cSerializable** object, tDWORD serId = quindle::kAnyClass);

  // Failures of the parameter library other than a refused replace propagate as its errors
  // (QNERR::Error thrown by pointer).

  // Typed puts under a narrow name, each as a field value (a policy entry in policy mode).
  tERROR PutString(const char* name, const char16_t* text);
  tERROR PutString(const char* name, const char* narrow);
  tERROR PutInt(const char* name, std::int32_t value);
  tERROR PutBool(const char* name, bool value);
  tERROR PutBinary(const char* name, const void* data, std::size_t size);
  // Adds or overwrites the entry: 0, or 0x800000C6 once the container's refusal is reported.
  tERROR ReplaceValue(const char16_t* name, QNPAR::Value* value);
  // 0, or 0x8000004B when there was no entry of that name.
  tERROR DeleteValue(const char* name);
  // The value as a field value: a policy entry in policy mode (with 0x04 a locked field writes
  // nothing); 0 or 0x800000C6.
  tERROR PutFieldValue(const char* name, QNPAR::Value* value);

  // Borrowed; null until Serialize made one or when none was given.
  QNPAR::Params* GetParams() const noexcept { return params_.get(); }
  tDWORD GetOptions() const noexcept { return options_; }
  cSerializable* GetObject() const noexcept { return object_; }
  cQWUnsupportedFields* GetUnsupported() const noexcept { return unsupported_; }
  bool GetInheritedMandatory() const noexcept { return inheritedMandatory_; }
  void SetInheritedMandatory(bool mandatory) noexcept { inheritedMandatory_ = mandatory; }

  // The context on the container of a field: created (as a field value) when missing and asked
  // for, unless the field is recorded as unsupported; an empty name is the same container.
  // Empty (null container) when there is none.
  QNParams OpenFieldContainer(const char* name, cSerializable* object, bool pointer, bool create,
                              bool recordUnsupported);

  // Writes `params` as an indented text tree (UTF-16LE) into "c:\.log\.tasks\" under a name made of
  // the local time and the two tags; does nothing when that folder does not exist or the file
  // cannot be made. Never throws.
  static void Trace(const char16_t* tag1, const char16_t* tag2, QNPAR::Params* params) noexcept;

  // One value and what it holds as the dump's lines; `prefix` and `name` as the dump builds them,
  // `last` when the value is the final one of its container.
  static std::u16string ValueToText(QNPAR::Value* value, const std::u16string& prefix, const std::u16string& name,
                                    bool last);

  // The dump's file path for a time of day and two tags; each tag becomes one name component.
  static std::u16string TraceFilePath(int hour, int minute, int second, int millisecond, const char16_t* tag1,
                                      const char16_t* tag2);

 private:
  friend class QNParamsWalk;

  uvo::iface_ptr_t<QNPAR::Params> params_;
  tDWORD options_ = 0;
  bool inheritedMandatory_ = false;
  cSerializable* object_ = nullptr;
  cQWUnsupportedFields* unsupported_ = nullptr;
};

// A writer over one container with option bits (bit 0: policy mode) and a mandatory flag: its
// values go in as the converter's field values, so in policy mode each becomes a policy entry
// whose "QNPRSS_Mnd" is the writer's flag.
class ParamsWriter {
 public:
  ParamsWriter() noexcept = default;
  ParamsWriter(QNPAR::Params* params, tDWORD options, bool mandatory) noexcept;

  // False for the empty writer that OpenContainer answers when there is no container.
  bool IsValid() const noexcept { return context_.GetParams() != nullptr; }
  QNPAR::Params* GetParams() const noexcept { return context_.GetParams(); }

  tERROR WriteValue(const char* name, QNPAR::Value* value);
  tERROR WriteString(const char* name, const char16_t* text);
  tERROR WriteInt(const char* name, std::int32_t value);
  // A writer with the same options over the named container: an existing one, or with `create`
  // a new empty one written through WriteValue; else an empty writer.
  ParamsWriter OpenContainer(const char* name, bool create);

 private:
  explicit ParamsWriter(QNParams context) noexcept : context_(std::move(context)) {}

  QNParams context_;
};

// The container under `name` in `params` (a new reference in `out`), or null when the name is
// missing (without `create`) or holds another type. With `create` a missing name gets a new empty
// container, and a new "QNPRSS_Val" also gets "QNPRSS_Mnd" false beside it. Library errors propagate.
void GetChildParams(QNPAR::Params** out, const char16_t* name, QNPAR::Params* params, bool create);
// The same along a path of names from `root`; the empty path gives `root` itself.
void GetParamsByPath(QNPAR::Params** out, const std::vector<std::u16string>& path, QNPAR::Params* root, bool create);
// A new empty ARRAY_T value.
void CreateArrayValue(QNPAR::ArrayValue** out);
// The BOOL_T under an existing name (the library's typed read: absent or another type throws).
bool GetBoolValue(const QNPAR::Params* params, const char16_t* name);
