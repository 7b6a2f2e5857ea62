#include <tovrin/environment_expander.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/text/ascii.h>
#include <component/uvo/text/percent_names.h>
#include <component/uvo/text/utf8.h>
#include <component/uvo/types/basic_string.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace tovrin {
namespace {

constexpr std::u16string_view kTempName = u"temp";
constexpr char kDefaultTemp[] = "/tmp/";

bool IsTempName(std::u16string_view name) noexcept { return uvo::text::EqualsAsciiNoCase(name, kTempName); }

// The value of one variable as UTF-8, or null when it is not defined.
const char* Lookup(std::u16string_view name, std::string& buffer) {
  if (IsTempName(name)) {
    const char* temp = std::getenv("TMPDIR");
    return temp != nullptr && *temp != '\0' ? temp : kDefaultTemp;
  }
  if (UVO_FAILED(uvo::text::Utf16ToUtf8(name, buffer))) return nullptr;
  // A name the environment cannot hold stays as written.
  if (buffer.empty() || buffer.find('=') != std::string::npos) return nullptr;
  return std::getenv(buffer.c_str());
}

class EnvironmentExpander : public IEnvironmentExpander {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, IEnvironmentExpander>,
                                          uvo::InterfaceEntry<IEnvironmentExpander::Iid, IEnvironmentExpander>>;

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
            const char* found = Lookup(variable, name);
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
};

}  // namespace

uvo::result_t CreateEnvironmentExpander(IEnvironmentExpander** expander) {
  if (expander == nullptr) return uvo::eInvalidArgument;
  *expander = nullptr;
  return uvo::CreateObjectInstance<EnvironmentExpander, uvo::SimpleObjectFactory>(
      nullptr, IEnvironmentExpander::Iid, reinterpret_cast<void**>(expander));
}

}  // namespace tovrin
