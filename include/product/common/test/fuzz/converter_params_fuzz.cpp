// Parameter containers as they come from a stored section, built from the input's bytes, read
// into a settings object through the converter: with any options, into a test record with a field
// of each kind or into a profile, whatever the entries hold. Nothing may crash or leak, and what
// was read must write back.
//
// Input: byte 0 picks the options and the object; then a container as a list of entries, each a
// name byte (an index into the names below) and a value: a type byte and its bytes. Containers
// and arrays nest up to a fixed depth.
#include <product/common/converter.h>
#include <product/common/profile_records.h>
#include <product/common/settings_catalogue.h>

#include "../converter_classes.h"
#include "../type_sizes.h"
#include "fuzz_root.h"
#include "support/fuzz_require.h"

#include <component/uvo/rtl/ref.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace product::test::conv;
using uvo::test::Require;
using uvo::Ref;

constexpr const char16_t* kNames[] = {
    u"flag",     u"number",   u"small",      u"text",          u"wide",       u"block",      u"leaf",
    u"child",    u"any",      u"numbers",    u"texts",         u"leaves",     u"cells",      u"bytes",
    u"on",       u"count",    u"extra",      u"other",         u"unique_id",  u"QNPRSS_Val", u"QNPRSS_Mnd",
    u"QNPRSS_ValLck", u"name", u"type",      u"enabled",       u"settings",   u"smode",      u"profiles",
    u"statistics", u"description", u"value", u"Fw",           u"Product",    u"",
};
constexpr std::size_t kNameCount = sizeof(kNames) / sizeof(kNames[0]);

// Ids worth naming in "unique_id": the test classes, profiles and a class with no descriptor.
constexpr std::uint32_t kIds[] = {kLeafId, kLeafExId, kStrangerId, kRecordId, kEmptyId, kBigId, 0x160E00,
                                  0x160D00, 0x160A00,  0x161000,    0x7E5CFF00};

constexpr int kMaxDepth = 4;
constexpr std::size_t kMaxItems = 16;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t Word() {
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word = (word << 8) | Byte();
    return word;
  }
  std::string Run(std::size_t count) {
    std::string run;
    for (std::size_t i = 0; i < count && !Empty(); ++i) run.push_back(static_cast<char>(Byte()));
    return run;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

Ref<QNPAR::Params> BuildParams(Bytes& bytes, int depth);

Ref<QNPAR::Value> BuildValue(Bytes& bytes, int depth) {
  Ref<QNPAR::ValuesFactory> factory;
  QNPAR_CreateValuesFactory(factory.put());
  const auto type = static_cast<QNPAR::Value::Types>(1 + bytes.Byte() % 11);
  Ref<QNPAR::Value> value;
  switch (type) {
    case QNPAR::Value::STRING_T: {
      const std::string run = bytes.Run(bytes.Byte() % 16);
      std::u16string text(run.begin(), run.end());
      Ref<QNPAR::StringValue> made;
      QNPAR::CreateValue(text.c_str(), made.put());
      value = Ref<QNPAR::Value>(made.get());
      break;
    }
    case QNPAR::Value::BOOL_T: {
      Ref<QNPAR::BoolValue> made;
      QNPAR::CreateValue((bytes.Byte() & 1) != 0, made.put());
      value = Ref<QNPAR::Value>(made.get());
      break;
    }
    case QNPAR::Value::INT_T: {
      const std::uint8_t pick = bytes.Byte();
      const std::uint32_t number = (pick & 0x80) != 0 ? kIds[pick % (sizeof(kIds) / sizeof(kIds[0]))] : bytes.Word();
      Ref<QNPAR::IntValue> made;
      QNPAR::CreateValue(static_cast<std::int32_t>(number), made.put());
      value = Ref<QNPAR::Value>(made.get());
      break;
    }
    case QNPAR::Value::BINARY_T: {
      const std::string run = bytes.Run(bytes.Byte() % 12);
      Ref<QNPAR::BinaryValue> made;
      QNPAR::CreateValue(QNPAR::binary_wrapper_t{run.data(), run.size()}, made.put());
      value = Ref<QNPAR::Value>(made.get());
      break;
    }
    case QNPAR::Value::PARAMS_T: {
      if (depth >= kMaxDepth) break;
      const Ref<QNPAR::Params> inner = BuildParams(bytes, depth + 1);
      Ref<QNPAR::ParamsValue> made;
      QNPAR::CreateValue(inner.get(), made.put());
      value = Ref<QNPAR::Value>(made.get());
      break;
    }
    case QNPAR::Value::ARRAY_T: {
      Ref<QNPAR::ArrayValue> made;
      factory->CreateArrayValue(made.put());
      const std::size_t count = bytes.Byte() % kMaxItems;
      made->SetSize(count);
      for (std::size_t i = 0; i < count && depth < kMaxDepth && !bytes.Empty(); ++i) {
        if ((bytes.Byte() & 3) == 0) continue;  // an empty item
        const Ref<QNPAR::Value> item = BuildValue(bytes, depth + 1);
        made->SetAt(i, item.get());
      }
      value = Ref<QNPAR::Value>(made.get());
      break;
    }
    default:
      // The types the converter never carries: made empty by the factory.
      factory->CreateValue(type, value.put());
      break;
  }
  return value;
}

Ref<QNPAR::Params> BuildParams(Bytes& bytes, int depth) {
  Ref<QNPAR::Params> params;
  QNPAR_CreateParams(params.put());
  const std::size_t count = bytes.Byte() % kMaxItems;
  for (std::size_t i = 0; i < count && !bytes.Empty(); ++i) {
    const char16_t* const name = kNames[bytes.Byte() % kNameCount];
    const Ref<QNPAR::Value> value = BuildValue(bytes, depth);
    if (value != nullptr) params->ReplaceValue(name, value.get());
  }
  return params;
}

void SetUpOnce() {
  static const bool ready = [] {
    product::fuzz::LoadRootOnce();
    if (product::RegisterSettingsCatalogue(*g_QuindleRoot) < 0 || RegisterConverterClasses() < 0) std::abort();
    if (!product::test::UseRuntimeTypeSizes()) std::abort();
    return true;
  }();
  (void)ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SetUpOnce();
  Bytes bytes(data, size);
  const std::uint8_t head = bytes.Byte();
  const tDWORD options = head & (QNParams::kPolicy | QNParams::kMandatoryOnly | QNParams::kConsume |
                                 QNParams::kIgnoreFlags | QNParams::kWithStatistics);
  const Ref<QNPAR::Params> params = BuildParams(bytes, 0);

  cSerializable* object = nullptr;
  const tDWORD serId = (head & 0x40) != 0 ? tDWORD{0x160E00} : kRecordId;
  Require(g_QuindleRoot->CreateSerializable(serId, &object) == quindle::kOk && object != nullptr);
  cQWUnsupportedFields unsupported;
  try {
    QNParams reading(params.get(), nullptr, options, (head & 0x08) != 0 ? &unsupported : nullptr);
    cSerializable* read = object;
    reading.Deserialize(&read);
    Require(read == object);

    // Whatever was read writes back.
    QNParams writing(nullptr, nullptr, options & QNParams::kPolicy, nullptr);
    Require(writing.Serialize(object) >= 0);
    cSerializable* again = nullptr;
    QNParams rereading(writing.GetParams(), nullptr, options & QNParams::kPolicy, nullptr);
    if (rereading.Deserialize(&again, serId) >= 0) Require(again != nullptr);
    if (again != nullptr) g_QuindleRoot->DestroySerializable(again);
  } catch (QNERR::Error* error) {
    error->Release();  // the library's own errors (a name it refuses) reach the caller
  }
  g_QuindleRoot->DestroySerializable(object);
  return 0;
}
