/*
 * Writes a parameter tree as indented text to a diagnostic file. Trace does nothing unless the
 * trace folder exists; otherwise it names a file from the local time and two tags, wraps the
 * container in a value, has ValueToText render it recursively, and writes the text with an
 * owner-only descriptor. Strings whose names suggest a secret are masked while the text is built,
 * before anything reaches the disk. Exceptions from these steps stop in Trace.
 */
#include <product/common/converter.h>
#include <product/common/quindle_result.h>

#include <component/uvo/rtl/error_handling/manage_exception.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/file/file_handle.h>
#include <component/uvo/text/utf8.h>
#include <component/uvo/tracer/tracer.h>
#include <gui_runtime/root_trace.h>
#include <pal/files.h>
#include <pal/security_descriptor.h>
#include <pal/system_time.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

namespace {

constexpr char16_t kTraceFolder[] = u"c:\\.log\\.tasks\\";
// Readable by its owner only: the dump holds settings, and the folder may be shared.
constexpr char kOwnerOnly[] = "D:P(A;;FA;;;OW)";

std::u16string WidenAscii(std::string_view text) {
  return std::u16string(text.begin(), text.end());
}

std::u16string Decimal(long long number) {
  return WidenAscii(std::to_string(number));
}

// "%f" of the C runtime, whatever the locale's digits.
std::u16string Fixed(double number) {
  // The largest double prints as 309 digits, a point and 6 decimals, 317 characters with a sign,
  // so 512 is enough.
  char text[512];
  std::snprintf(text, sizeof text, "%f", number);
  return WidenAscii(text);
}

// A STRING_T under such a name holds a secret: the dump shows that it is there, not what it is.
bool NamesSecret(const std::u16string& name) {
  std::string lower;
  // Characters beyond ASCII become '?', which occurs in no word of the list. The match is by
  // substring, so "ApiKeyId" is masked, and so is "Monkey".
  for (const char16_t c : name) lower += c < 0x80 ? static_cast<char>(std::tolower(static_cast<int>(c))) : '?';
  for (const char* word : {"pass", "pwd", "secret", "salt", "key"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

std::u16string LocalTimeText(std::int32_t seconds) {
  const std::time_t time = seconds;
  std::tm local{};
  char text[256];
  if (localtime_r(&time, &local) == nullptr || std::strftime(text, sizeof text, "%x %X", &local) == 0)
    return u"<unknown>";
  return WidenAscii(text);
}

// A tag as one name component: no separator and no parent step survives.
std::u16string TagComponent(const char16_t* tag) {
  // One pass: ".." and both separators become '_', so the tag can name no other folder.
  std::u16string text;
  // Reading at[1] stays within the text, since at[0] is not the terminator. "..\a/b" becomes
  // "__a_b": one mark for the two dots, one for each separator. A null tag gives an empty
  // component.
  for (const char16_t* at = tag; at != nullptr && *at != u'\0'; ++at) {
    if (at[0] == u'.' && at[1] == u'.') {
      text += u'_';
      ++at;
    } else {
      text += (*at == u'\\' || *at == u'/') ? u'_' : *at;
    }
  }
  return text;
}

bool WriteOwnerOnlyFile(const std::u16string& path, const std::u16string& text) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kOwnerOnly, SDDL_REVISION_1, &descriptor, nullptr))
    return false;
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  uvo::windows::FileHandle file;
  // Share mode 0 keeps others out while the file is open, and the reparse flag opens a link at
  // this name itself instead of following it to another file.
  const uvo::result_t created =
      file.Create(path.c_str(), GENERIC_WRITE, 0, &security, CREATE_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT);
  // Needed only during Create, and freed ahead of the check so that both outcomes release it.
  LocalFree(descriptor);
  if (UVO_FAILED(created)) return false;
  std::string bytes;
  bytes.reserve(text.size() * 2);
  // Low byte first, so the file is UTF-16LE whatever the machine's byte order; 'A' becomes 41 00.
  // No byte order mark is written.
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xff);
    bytes += static_cast<char>(unit >> 8);
  }
  std::uint32_t written = 0;
  return UVO_SUCCEEDED(file.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written)) &&
         written == bytes.size();
}

}  // namespace

// Renders one value as a line and, for containers and arrays, its children below it through calls
// to itself. prefix is the drawing to the left of this node; last tells that no sibling follows.
// Only the root has an empty prefix, which starts the text with a new line.
std::u16string QNParams::ValueToText(QNPAR::Value* value, const std::u16string& prefix, const std::u16string& name,
                                     bool last) {
  std::u16string text = prefix.empty() ? u"\n" : u"";
  text += prefix + u"+---" + name;
  if (value == nullptr) return text + u"(NULL)\n";
  // Below a last node the column is blank; otherwise the bar runs on to the next sibling. Children
  // of the root thus start with four spaces, as Trace passes last as true.
  const std::u16string inner = prefix + (last ? u"    " : u"|   ");
  switch (value->GetType()) {
    case QNPAR::Value::STRING_T: {
      const char16_t* string = static_cast<QNPAR::StringValue*>(value)->GetValue();
      text += u" = ";
      if (NamesSecret(name))
        text += u"(string)<hidden>";
      else if (string != nullptr && *string == u'\0')
        text += u"<empty string>";
      else
        text += std::u16string(u"(string)") + (string != nullptr ? string : u"(NULL)");
      return text + u"\n";
    }
    case QNPAR::Value::BOOL_T:
      return text + u" = " + (static_cast<QNPAR::BoolValue*>(value)->GetValue() ? u"true" : u"false") + u"\n";
    case QNPAR::Value::INT_T:
      return text + u" = (long)" + Decimal(static_cast<QNPAR::IntValue*>(value)->GetValue()) + u"\n";
    case QNPAR::Value::LONG_T:
      return text + u" = (__int64)" + Decimal(static_cast<QNPAR::LongValue*>(value)->GetValue()) + u"\n";
    case QNPAR::Value::DATE_TIME_T:
      return text + u" = " + LocalTimeText(static_cast<QNPAR::DateTimeValue*>(value)->GetValue()) + u"\n";
    case QNPAR::Value::DATE_T: {
      const char* date = static_cast<QNPAR::DateValue*>(value)->GetValue();
      std::u16string wide;
      if (date == nullptr ||
          UVO_FAILED(uvo::text::Utf8ToUtf16(date, static_cast<std::uint32_t>(std::strlen(date)), wide)))
        wide = u"(NULL)";
      return text + u" = (date)" + wide + u"\n";
    }
    case QNPAR::Value::BINARY_T:
      return text + u" = BLOB (size = " +
             Decimal(static_cast<long long>(static_cast<QNPAR::BinaryValue*>(value)->GetSize())) + u")\n";
    case QNPAR::Value::FLOAT_T:
      return text + u" = (float)" + Fixed(static_cast<QNPAR::FloatValue*>(value)->GetValue()) + u"\n";
    case QNPAR::Value::DOUBLE_T:
      return text + u" = (double)" + Fixed(static_cast<QNPAR::DoubleValue*>(value)->GetValue()) + u"\n";
    case QNPAR::Value::PARAMS_T: {
      QNPAR::Params* params = static_cast<QNPAR::ParamsValue*>(value)->GetValue();
      if (params == nullptr) return text + u" (Params) NULL\n";
      text += u" (Params)\n";
      QNSTD::WstrArray names;
      params->GetNames(names);
      // The name array must be freed by hand, so an exception from a nested call is caught, the
      // array freed and the exception passed on.
      try {
        for (std::size_t i = 0; i < names.count; ++i) {
          uvo::iface_ptr_t<QNPAR::Value> child;
          params->GetValueNoThrow(names.items[i], child.put());
          text += ValueToText(child.get(), inner, names.items[i], i + 1 == names.count);
        }
      } catch (...) {
        QNSTD_FreeArrayWSTR(names);
        throw;
      }
      QNSTD_FreeArrayWSTR(names);
      return text;
    }
    case QNPAR::Value::ARRAY_T: {
      auto* const array = static_cast<QNPAR::ArrayValue*>(value);
      text += u" (Array)\n";
      // Elements have no names, so their index stands in: 0, 1, 2.
      const std::size_t size = array->GetSize();
      for (std::size_t i = 0; i < size; ++i)
        text += ValueToText(array->GetAtNoAddRef(i), inner, Decimal(static_cast<long long>(i)), i + 1 == size);
      return text;
    }
  }
  return text;
}

std::u16string QNParams::TraceFilePath(int hour, int minute, int second, int millisecond, const char16_t* tag1,
                                       const char16_t* tag2) {
  char stamp[64];
  // 09:05:07.042 with tags in and out gives 09.05.07.042.in.out.qnt. No date is included, so the
  // same time and tags on another day name the same file.
  std::snprintf(stamp, sizeof stamp, "%02d.%02d.%02d.%03d.", hour, minute, second, millisecond);
  return kTraceFolder + WidenAscii(stamp) + TagComponent(tag1) + u"." + TagComponent(tag2) + u".qnt";
}

void QNParams::Trace(const char16_t* tag1, const char16_t* tag2, QNPAR::Params* params) noexcept {
  try {
    // The folder's presence switches the dump on; it is never made here.
    const DWORD attributes = GetFileAttributesW(kTraceFolder);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return;
    SYSTEMTIME now{};
    GetLocalTime(&now);
    const std::u16string path = TraceFilePath(now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, tag1, tag2);
    uvo::iface_ptr_t<QNPAR::ParamsValue> top;
    // ValueToText takes values only, so the container is wrapped; null params leave top null and
    // get a fixed line.
    if (params != nullptr) QNPAR::CreateValue(params, top.put());
    const std::u16string text =
        top != nullptr ? ValueToText(top.get(), u"", u"", true) : std::u16string(u"\n+--- (Params) NULL\n");
    if (!WriteOwnerOnlyFile(path, text)) return;
    RootTrace(g_QuindleRoot, uvo::trace::LevelWarning, "CNV\tQNParams::Trace. Parameters saved to file %S",
              path.c_str());
  } catch (QNERR::Error* error) {
    // Caught apart from the rest because it is thrown as a pointer whose reference must be
    // released.
    const uvo::iface_ptr_t<QNERR::Error> held = uvo::adopt_iface(error);
  } catch (...) {
    // The dump is diagnostics only: the caller's work goes on.
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, "CNV\tQNParams::Trace. Parameters not saved (%terr)",
              QlErrorKeptFromUvoResult(uvo::ExceptionToResultCode()));
  }
}
