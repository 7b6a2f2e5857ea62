/*
 * Reads and replaces values in nested parameter containers by a backslash-separated path, and
 * appends to value arrays. Both path functions split the path first, then pass the library a
 * null-terminated list of container names and the name of the value. A library error thrown there
 * is reported and becomes false, whereas one thrown while appending to an array reaches the
 * caller.
 */
#include <plugin/paramstools.h>

#include <plugin/error_text.h>

#include <component/uvo/rtl/iface_ptr.h>

#include <cstdint>
#include <utility>

namespace plugin {
namespace {

// The library's failure log names this component.
constexpr char16_t kComponent[] = u"paramstools";

void ReportLibraryError(QNERR::Error* error, std::int32_t line) {
  plugin::ReportLibraryError(error, kComponent, __FILE__, line);
}

// The path's container names as the library takes them: a null-terminated list over `names`.
std::vector<const char16_t*> NameList(const std::vector<std::u16string>& names) {
  // The pointers borrow from `names`, so those strings must stay unchanged while the list is in
  // use. Callers pass the list as a temporary, which lives until the library call returns.
  std::vector<const char16_t*> list;
  list.reserve(names.size() + 1);
  for (const std::u16string& name : names) list.push_back(name.c_str());
  list.push_back(nullptr);
  return list;
}

}  // namespace

// The part after the last backslash is the value's name: "A\B\C" gives the names A and B and the
// value C, "C" gives no names, and "A\" gives an empty value name. Only a null path fails; an
// empty one succeeds with everything empty.
bool SplitParamsPath(const char16_t* path, std::vector<std::u16string>& names, std::u16string& value_name) {
  names.clear();
  value_name.clear();
  if (path == nullptr) return false;
  const std::u16string text(path);
  std::size_t start = 0;
  for (std::size_t separator; (separator = text.find(u'\\', start)) != std::u16string::npos; start = separator + 1)
    names.push_back(text.substr(start, separator - start));
  value_name = text.substr(start);
  return true;
}

bool GetParamsValueByPath(const QNPAR::Params* params, const char16_t* path, QNPAR::Value** out) {
  std::vector<std::u16string> names;
  std::u16string value_name;
  if (out == nullptr || !SplitParamsPath(path, names, value_name)) return false;
  *out = nullptr;
  try {
    QNPAR_GetValueByPath(params, NameList(names).data(), value_name.c_str(), out);
    return *out != nullptr;
  } catch (QNERR::Error* error) {
    ReportLibraryError(error, __LINE__);
    return false;
  }
}

bool ReplaceParamsValueByPath(QNPAR::Params* params, const char16_t* path, QNPAR::Value* value) {
  std::vector<std::u16string> names;
  std::u16string value_name;
  if (!SplitParamsPath(path, names, value_name)) return false;
  try {
    QNPAR_ReplaceValueByPath(params, NameList(names).data(), value_name.c_str(), value);
    return true;
  } catch (QNERR::Error* error) {
    ReportLibraryError(error, __LINE__);
    return false;
  }
}

void AppendArrayValue(QNPAR::ArrayValue* array, QNPAR::Value* value) {
  // The old size is the index of the new slot: an array of 3 grows to 4 and the value goes to
  // index 3.
  const std::size_t size = array->GetSize();
  array->SetSize(size + 1);
  array->SetAt(size, value);
}

}  // namespace plugin
