/*
 * Expands "%NAME%" references in UTF-16 text for the host. CreateEnvironmentExpander builds an
 * object that copies the caller's named values; Expand then passes the names the percent scanner
 * finds to a lambda that asks the named values first, then the data folder, then Lookup for the
 * temporary folder and the process environment. The result is built aside and moved to the caller
 * only on success, so a failure leaves the caller's string as it was. The named values are fixed
 * at construction, while the environment is read anew during each expansion.
 */
#include <tovrin/environment_expander.h>

#include <host_services/host_paths.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/text/ascii.h>
#include <component/uvo/text/percent_names.h>
#include <component/uvo/text/utf8.h>
#include <component/uvo/types/basic_string.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovrin {
namespace {

constexpr std::u16string_view kTempName = u"temp";
constexpr std::u16string_view kDataName = u"data";
// Ends with a slash, while a TMPDIR value is passed on exactly as set, so a caller cannot count on
// either form.
constexpr char kDefaultTemp[] = "/tmp/";

bool IsTempName(std::u16string_view name) noexcept { return uvo::text::EqualsAsciiNoCase(name, kTempName); }

// The value of one variable as UTF-8, or null when it is not defined.
const char* Lookup(std::u16string_view name, std::string& buffer) {
  // Tested before the environment is asked, so a variable that is literally named "Temp" is not
  // consulted.
  if (IsTempName(name)) {
    const char* temp = std::getenv("TMPDIR");
    return temp != nullptr && *temp != '\0' ? temp : kDefaultTemp;
  }
  if (UVO_FAILED(uvo::text::Utf16ToUtf8(name, buffer))) return nullptr;
  // A name the environment cannot hold stays as written.
  if (buffer.empty() || buffer.find('=') != std::string::npos) return nullptr;
  // The pointer belongs to the process environment, not to `buffer`, and a later setenv may
  // invalidate it, so the caller converts it at once.
  return std::getenv(buffer.c_str());
}

class EnvironmentExpander : public IEnvironmentExpander {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, IEnvironmentExpander>,
                                          uvo::InterfaceEntry<IEnvironmentExpander::Iid, IEnvironmentExpander>>;

  explicit EnvironmentExpander(std::span<const NamedValue> values) {
    values_.reserve(values.size());
    for (const NamedValue& named : values) values_.emplace_back(named.name, named.value);
  }

  // Replaces each defined %NAME%; an undefined one and a lone '%' stay as written, and the answer
  // is then sFalse.
  uvo::result_t Expand(const char16_t* text, uvo::types::u16string_t* expanded) noexcept override {
    if (text == nullptr || expanded == nullptr) return uvo::eInvalidArgument;
    return uvo::Guarded([&] {
      uvo::types::u16string_t result(expanded->get_allocator());
      std::string name;
      uvo::types::u16string_t value;
      const uvo::result_t replaced = uvo::text::ReplacePercentNames(
          std::u16string_view(text), result, [&](std::u16string_view variable, uvo::types::u16string_t& out) {
            if (const std::u16string* named = FindNamed(variable); named != nullptr) {
              out += std::u16string_view(*named);
              return uvo::sOk;
            }
            if (uvo::text::EqualsAsciiNoCase(variable, kDataName)) {
              std::u16string folder;
              const uvo::result_t prepared = host_services::PrepareDefaultDataFolder(folder);
              // A folder that cannot be prepared fails the whole expansion; it is not treated like
              // an undefined name.
              if (UVO_FAILED(prepared)) return prepared;
              out += std::u16string_view(folder);
              return uvo::sOk;
            }
            const char* found = Lookup(variable, name);
            // sFalse is a success code: the scanner keeps this name as written and goes on with
            // the rest of the text.
            if (found == nullptr) return uvo::sFalse;
            const uvo::result_t converted = uvo::text::Utf8ToUtf16(std::string_view(found), value);
            if (UVO_FAILED(converted)) return converted;
            out += value.view();
            return uvo::sOk;
          });
      if (UVO_FAILED(replaced)) return replaced;
      *expanded = std::move(result);
      return replaced;
    });
  }

 protected:
  ~EnvironmentExpander() = default;

 private:
  // The first match wins, so of two entries whose names differ only in ASCII case the later one is
  // not reached. The pointer leads into `values_`.
  const std::u16string* FindNamed(std::u16string_view name) const noexcept {
    for (const auto& [key, value] : values_) {
      if (uvo::text::EqualsAsciiNoCase(name, std::u16string_view(key))) return &value;
    }
    return nullptr;
  }

  std::vector<std::pair<std::u16string, std::u16string>> values_;
};

}  // namespace

uvo::result_t CreateEnvironmentExpander(IEnvironmentExpander** expander, std::span<const NamedValue> values) {
  if (expander == nullptr) return uvo::eInvalidArgument;
  *expander = nullptr;
  return uvo::CreateObjectInstance<EnvironmentExpander, uvo::SimpleObjectFactory>(
      nullptr, IEnvironmentExpander::Iid, reinterpret_cast<void**>(expander), values);
}

}  // namespace tovrin
