// "customcategories" rows as the server's view serves them, for the tests of the lists that read it.
#pragma once

#include <mostrel/console_objects.h>
#include <mostrel/qnpar.h>

#include <array>
#include <cstdint>
#include <optional>

namespace plugin::test {

using CategoryBytes = std::array<std::uint8_t, 16>;

// Appends a row: "uuid" (none when null), "name", "version" and, when given, "Md5WithoutSha256Exists".
inline void ServeCategory(mostrel::ServerViews& views, const CategoryBytes* uuid, const char16_t* name,
                          std::int32_t version, std::optional<bool> md5Only = std::nullopt) {
  QNPAR::Params* record = nullptr;
  QNPAR_CreateParams(&record);
  const auto add = [record](const char16_t* field, QNPAR::Value* value) {
    record->AddValue(field, value);
    value->Release();
  };
  if (uuid != nullptr) {
    QNPAR::BinaryValue* bytes = nullptr;
    QNPAR::CreateValue(QNPAR::binary_wrapper_t{uuid->data(), uuid->size()}, &bytes);
    add(u"uuid", bytes);
  }
  QNPAR::StringValue* text = nullptr;
  QNPAR::CreateValue(name, &text);
  add(u"name", text);
  QNPAR::IntValue* number = nullptr;
  QNPAR::CreateValue(version, &number);
  add(u"version", number);
  if (md5Only) {
    QNPAR::BoolValue* flag = nullptr;
    QNPAR::CreateValue(*md5Only, &flag);
    add(u"Md5WithoutSha256Exists", flag);
  }
  views.AddRecord(record);
  record->Release();
}

}  // namespace plugin::test
