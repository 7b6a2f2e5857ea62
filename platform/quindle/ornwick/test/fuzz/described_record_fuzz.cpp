// record(...) of item property texts from outside (the file $ORNWICK_SECTIONS names): any text is
// read without fault, and what it gives holds together.
#include "internal.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view props(reinterpret_cast<const char*>(data), size);
  ornwick::DescribedRecord record;
  if (!ornwick::ParseDescribedRecord(props, record)) {
    if (props.find("record(") != std::string_view::npos) std::abort();
    return 0;
  }
  if (record.text.find(')') != std::string::npos || props.find(record.text) == std::string_view::npos) std::abort();
  if (!record.validId && record.serId != 0) std::abort();
  std::size_t commas = 0;
  for (const char c : record.text) commas += c == ',' ? 1 : 0;
  if (record.fields.size() != commas) std::abort();
  for (const auto& field : record.fields) {
    if (field.name.find(',') != std::string::npos || field.name.find('=') != std::string::npos) std::abort();
    if (!field.valued && !field.value.empty()) std::abort();
  }
  return 0;
}
