// Expansion of manifest paths: UTF-16 text (two bytes a unit) against a few manifest variables,
// two of which refer to themselves: one by its value alone, one only with the text after it. It
// either fails with one of its errors or leaves no "%" behind.
#include "config.h"
#include "environment.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <typeinfo>

namespace {

ostinel::Environment& TheEnvironment() {
  static ostinel::Environment* const environment = [] {
    ostinel::Config config;
    config.manifest = "C:\\p\\velmoss.xml";
    auto* created = new ostinel::Environment(nullptr, config);
    created->AddVariable(u"Outer", u"%Inner%\\x");
    created->AddVariable(u"Inner", u"%ProductRoot%");
    created->AddVariable(u"Loop", u"a%Loop%");
    created->AddVariable(u"Half", u"50%");
    created->AddVariable(u"Across", u"%Half%Across%");
    return created;
  }();
  return *environment;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ostinel::manifest::Text text;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    char16_t unit;
    std::memcpy(&unit, data + i, sizeof unit);
    text.push_back(unit);
  }
  try {
    TheEnvironment().Expand(text);
  } catch (const std::invalid_argument&) {
    return 0;
  } catch (const std::logic_error&) {
    return 0;
  } catch (const std::bad_cast&) {
    // A message naming text that the locale cannot write.
    return 0;
  }
  if (text.find(u'%') != ostinel::manifest::Text::npos) std::abort();
  return 0;
}
