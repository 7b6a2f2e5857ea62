/*
 * Turns a library error into one line of text, or reports it through the library. Formatting only
 * borrows the error, while reporting takes over its reference, so a caller that wants both must
 * format first.
 */
#include <plugin/error_text.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/text/utf8.h>

#include <string>

namespace plugin {
namespace {

void WriteText(std::ostream& out, const char* text) { out << (text != nullptr ? text : "(null)"); }

void WriteText(std::ostream& out, const char16_t* text) {
  if (text == nullptr) {
    out << "(null)";
    return;
  }
  std::string narrow;
  // Text that can't be converted is written as nothing, which keeps it apart from a null pointer,
  // written as "(null)".
  if (uvo::text::Utf16ToUtf8(std::u16string_view(text), narrow) < 0) narrow.clear();
  out << narrow;
}

}  // namespace

std::ostream& FormatErrorText(std::ostream& out, QNERR::Error* error) {
  // A null error still gives the opening and closing brace with nothing between them.
  out << " QNERR::Error " << "{";
  if (error != nullptr) {
    out << " moduleName = ";
    WriteText(out, error->GetModuleName());
    out << " id = " << error->GetId();
    out << " errorSubCode " << error->GetSubCode();
    out << " fileName ";
    WriteText(out, error->GetFileName());
    out << " line = " << error->GetLine();
    out << " msg = ";
    WriteText(out, error->GetMsg());
  }
  out << " }";
  return out;
}

void ReportLibraryError(QNERR::Error* error, const char16_t* component, const char* file, std::int32_t line) {
  constexpr std::int32_t kFailureLevel = 5;
  uvo::iface_ptr_t<QNERR::Error> held;
  // Attaching adds no reference, so the one the caller caught is released when this function
  // returns.
  held.attach(error);
  QNERR::SayFailure(kFailureLevel, held.get(), component, file, line);
}

}  // namespace plugin
