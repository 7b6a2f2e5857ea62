/*
 * Shared helpers for the UI: event names, text and number conversion, list selection, whole-file
 * reading and writing, SID bytes and the memory cache limit. Most are independent functions that
 * report trouble through an empty result, a null or an error code. The file functions follow one
 * sequence: create the object, set its properties, call CreateObjectDone, transfer the data, then
 * close and keep the first error. FormatWide relies on FormatLanguageOf to rewrite its pattern
 * first, and GetVectorItemIfValid relies on IsVectorItemValid to fill the row it then looks up.
 */
#include <ui_common/helpers.h>

#include <gui_runtime/root_trace.h>
#include <product/common/quindle_result.h>
#include <product/common/object_handle.h>
#include <product/common/settings_helpers.h>

#include <ornwick/items.h>

#include <component/uvo/rtl/objclient.h>
#include <component/uvo/text/digits.h>
#include <component/uvo/text/integer_scan.h>

#include <quindle/io.h>

#include <pal/code_pages.h>
#include <pal/windows.h>

#include <cstdarg>
#include <cstring>
#include <string_view>

namespace {

// The value GetNext gives when there is no selected row.
constexpr tDWORD kNoSelectedRow = 0xFFFFFFFFu;
// While this bit is clear in m_nState, IsVectorItemValid insists on exactly one selected row.
constexpr tDWORD kStateMultipleSelection = 0x8;
// The wide C runtime's working buffer, terminator included.
constexpr std::size_t kFormatWideUnits = 1024;

struct EventName {
  // Slots a row doesn't use are zero, which is why GetEventTypeName skips id 0 instead of matching
  // it.
  tDWORD ids[3];
  const char16_t* name;
  const char16_t* cloudName;  // null: the same name
};

constexpr EventName kEventNames[] = {
    {{243}, u"GNRL_EV_APP_INCIDENT_OCCURED", nullptr},
    {{302, 303}, u"GNRL_EV_VIRUS_FOUND", u"GNRL_EV_VIRUS_FOUND_BY_GWO"},
    {{306}, u"GNRL_EV_OBJECT_CURED", nullptr},
    {{307}, u"GNRL_EV_OBJECT_DELETED", nullptr},
    {{312}, u"GNRL_EV_OBJECT_NOTCURED", nullptr},
    {{322}, u"GNRL_EV_PASSWD_ARCHIVE_FOUND", nullptr},
    {{331, 461}, u"GNRL_EV_OBJECT_BLOCKED", nullptr},
    {{460}, u"GNRL_EV_VIRUS_FOUND", nullptr},
    {{651}, u"GNRL_EV_ATTACK_DETECTED", nullptr},
    {{701}, u"GNRL_EV_APPLICATION_LAUNCHED", nullptr},
    {{702}, u"GNRL_EV_APPLICATION_LAUNCH_DENIED", nullptr},
    {{703}, u"GNRL_EV_APP_LAUNCH_TESTED_DENIED", nullptr},
    {{704}, u"GNRL_EV_APP_LAUNCH_TESTED_ALLOW", nullptr},
    {{706}, u"GNRL_EV_AC_USER_REQUEST", nullptr},
    {{752}, u"GNRL_EV_WEB_URL_BLOCKED", u"GNRL_EV_WEB_URL_BLOCKED_BY_GWO"},
    {{753}, u"GNRL_EV_WEB_URL_WARNING", u"GNRL_EV_WEB_URL_WARNING_BY_GWO"},
    {{755}, u"GNRL_EV_WC_USER_REQUEST", nullptr},
    {{804}, u"GNRL_EV_DC_USER_REQUEST", nullptr},
    {{805}, u"GNRL_EV_DEVCTRL_DEV_PLUGGED", nullptr},
    {{806}, u"GNRL_EV_DEVCTRL_DEV_UNPLUGGED", nullptr},
    {{807}, u"GNRL_EV_DEVCTRL_DEV_PLUG_DENIED", nullptr},
    {{1500, 1501, 1504}, u"GNRL_EV_FIM_ALARM", nullptr},
};

// The wide C runtime's conversions in the older framework's format language, where text and
// characters are narrow unless marked "l": "%s" and "%c" become "%ls" and "%lc", "%S" and "%C"
// become "%hs" and "%hc", "w" is "l".
std::u16string FormatLanguageOf(const char16_t* format) {
  // Examples: "%-10s" becomes "%-10ls", "%S" becomes "%hs", "%ws" becomes "%ls", and "%I64u" or
  // "%hs" pass through unchanged.
  std::u16string out;
  for (const char16_t* p = format; *p != 0;) {
    if (*p != u'%') {
      out.push_back(*p++);
      continue;
    }
    out.push_back(*p++);
    while (*p != 0 && std::u16string_view(u"-+ #0123456789.*").find(*p) != std::u16string_view::npos) out.push_back(*p++);
    // Set once a size prefix has been seen. An explicit size already settles the width, so the
    // default for s, c, S and C is no longer added.
    bool sized = false;
    while (*p == u'h' || *p == u'l' || *p == u'w' || *p == u'I' || *p == u'6' || *p == u'4') {
      out.push_back(*p == u'w' ? u'l' : *p);
      ++p;
      sized = true;
    }
    if (!sized && (*p == u's' || *p == u'c')) out.push_back(u'l');
    if (!sized && (*p == u'S' || *p == u'C')) {
      out.push_back(u'h');
      out.push_back(*p == u'S' ? u's' : u'c');
      ++p;
      continue;
    }
    // Copies the conversion letter, and also the second sign of "%%", which therefore isn't taken
    // for the start of a new conversion. The null test covers a pattern that ends in the middle of
    // one.
    if (*p != 0) out.push_back(*p++);
  }
  return out;
}

// Turns the result into an error code, traces it with the name of the step and returns it, so
// callers can fail in one statement.
tERROR CacheStepFailed(const char* step, uvo::result_t result) {
  const tERROR code = QlErrorKeptFromUvoResult(result);
  RootTrace(g_QuindleRoot, 300, "[CMemoryCacheManager::CheckOrUpdateMemoryCacheSettings]. Failed to %s. Error = %terr",
            step, code);
  return code;
}

}  // namespace

// Event 303 with cloudVerdict set gives GNRL_EV_VIRUS_FOUND_BY_GWO, without it
// GNRL_EV_VIRUS_FOUND. Event 460 gives the plain name either way, as its row has no cloud name. An
// id outside the table comes back as lowercase hex text.
std::u16string GetEventTypeName(tDWORD eventId, bool cloudVerdict) {
  for (const EventName& row : kEventNames) {
    for (tDWORD id : row.ids) {
      if (id == 0 || id != eventId) continue;
      return cloudVerdict && row.cloudName != nullptr ? row.cloudName : row.name;
    }
  }
  std::u16string digits;
  uvo::text::AppendHex32(digits, eventId, uvo::text::HexCase::Lower);
  return digits;
}

// Looks up the node's "text" property within the node's section, then has the root convert the
// found text to wide characters. A missing node, item, property or root gives an empty string.
std::u16string GetNodeText(CDescriptionNode* node, CItemBase* item) {
  std::u16string text;
  if (node == nullptr || item == nullptr) return text;
  const char* const raw = node->GetProperty("text");
  if (raw == nullptr || *raw == 0) return text;
  CRootItem* const root = item->GetRoot();
  if (root == nullptr) return text;
  std::string found;
  item->LookupText(node->GetSection(), raw, found);
  root->GuiTextToWide(found.c_str(), text);
  return text;
}

bool IsVectorItemValid(CListItem* list, CListRow& row) {
  if (list == nullptr) return false;
  CListSelection* const selection = list->GetSelection();
  if (selection == nullptr) return false;
  // Lists with multiple selection skip this count check; they merely need GetNext to find a row.
  if ((list->m_nState & kStateMultipleSelection) == 0 && selection->GetCount() != 1) return false;
  return selection->GetNext(&row) != kNoSelectedRow;
}

// The row is an output too: the check fills it through GetNext, and the same row is then used to
// fetch the data.
void* GetVectorItemIfValid(CListItem* list, CListRow& row) {
  return IsVectorItemValid(list, row) ? list->GetRowData(&row) : nullptr;
}

// The contents of out are meaningful only when kOk is returned, because a failed read can leave it
// already resized.
tERROR ReadFileBytes(const cWString& path, std::string& out) {
  IQuindleRoot* const root = g_QuindleRoot;
  if (root == nullptr) return quindle::kErrInvalidArgument;
  cOwnedObject file;
  tERROR result = root->CreateObject(file.Put(), quindle::kIidIO, quindle::kPidFileIO, 0);
  if (result < 0) return result;
  if (!file) return quindle::kErrInvalidArgument;
  auto& io = *reinterpret_cast<IQuindleIO*>(file.Get());
  // The name has to be set before CreateObjectDone, which completes the object with the properties
  // given so far.
  result = path.CopyTo(file.Get(), quindle::kPropIoName);
  if (result >= 0) result = file.Get()->system->CreateObjectDone();
  tQWORD size = 0;
  if (result >= 0) result = io.GetSize(&size, 0);
  // ReadAt takes a 32-bit length, so a size of 4 GiB or more is refused before the cast could cut
  // it down.
  if (result >= 0 && size > 0xFFFFFFFFu) result = quindle::kErrOutOfMemory;
  if (result >= 0) {
    out.resize(static_cast<std::size_t>(size));
    tDWORD read = 0;
    result = io.ReadAt(&read, 0, out.data(), static_cast<tDWORD>(size));
  }
  // Closed after failures as well; its own error counts only if nothing failed earlier. Positive
  // status codes are folded into kOk on return.
  const tERROR closed = file.Close();
  if (result >= 0) result = closed;
  return result < 0 ? result : quindle::kOk;
}

tERROR WriteFileBytes(const cWString& path, const std::string& data) {
  IQuindleRoot* const root = g_QuindleRoot;
  if (root == nullptr) return quindle::kErrInvalidArgument;
  if (data.size() > 0xFFFFFFFFu) return quindle::kErrOutOfMemory;
  cOwnedObject file;
  tERROR result = root->CreateObject(file.Put(), quindle::kIidIO, quindle::kPidFileIO, 0);
  if (result < 0) return result;
  if (!file) return quindle::kErrInvalidArgument;
  result = path.CopyTo(file.Get(), quindle::kPropIoName);
  // Write access and the create-or-replace mode are properties like the name, so they too must be
  // in place before CreateObjectDone.
  if (result >= 0) result = product::SetWriteAccess(file.Get());
  if (result >= 0) result = product::SetCreateOrReplaceMode(file.Get());
  if (result >= 0) result = file.Get()->system->CreateObjectDone();
  if (result >= 0) {
    tDWORD written = 0;
    result = reinterpret_cast<IQuindleIO*>(file.Get())
                 ->WriteAt(&written, 0, data.data(), static_cast<tDWORD>(data.size()));
  }
  // Closing puts the written file in place of the old one.
  const tERROR closed = file.Close();
  if (result >= 0) result = closed;
  return result < 0 ? result : quindle::kOk;
}

std::string FormatHex32(tDWORD value) {
  std::string text;
  uvo::text::AppendHex32(text, value, uvo::text::HexCase::Lower);
  return text;
}

// Reads at most eight characters after leading white space: " 1a" gives 26, and "123456789" gives
// 0x12345678. Null or unreadable text gives 0, which a caller can't tell from a real zero.
tDWORD ParseHex32(const char* text) {
  if (text == nullptr) return 0;
  std::string_view rest(text);
  while (!rest.empty() && (rest.front() == ' ' || (rest.front() >= '\t' && rest.front() <= '\r'))) rest.remove_prefix(1);
  // Scanned into 64 bits so that "ffffffff" fits as a positive number before the cast to 32 bits.
  std::int64_t value = 0;
  if (!uvo::text::ScanInteger64(rest.substr(0, 8), value, uvo::text::ScanRadix::Hexadecimal)) return 0;
  return static_cast<tDWORD>(value);
}

std::string WideToUtf8(const char16_t* text) {
  std::string out;
  if (text == nullptr) return out;
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The count includes the terminator, so 1 means empty text and 0 a failure. A single "é" gives
  // 3: two bytes of UTF-8 plus the terminator that is popped below.
  if (bytes <= 1) return out;
  out.resize(static_cast<std::size_t>(bytes));
  if (WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr) != bytes) return {};
  out.pop_back();  // the terminator
  return out;
}

std::u16string Utf8ToWide(const char* text) {
  std::u16string out;
  if (text == nullptr) return out;
  const int units = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  // Counts UTF-16 units, terminator included: a four-byte UTF-8 character needs two units, so the
  // call returns 3.
  if (units <= 1) return out;
  out.resize(static_cast<std::size_t>(units));
  if (MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), units) != units) return {};
  out.pop_back();
  return out;
}

void FormatWide(std::u16string& out, const char16_t* format, ...) {
  out.clear();
  if (format == nullptr) return;
  const std::u16string pattern = FormatLanguageOf(format);
  cWString formatted;
  va_list args;
  va_start(args, format);
  const tERROR result = formatted.VFormat(quindle::kCodePageUtf16, pattern.c_str(), args);
  va_end(args);
  if (result < 0) return;
  std::size_t length = formatted.Length();
  // Keeps at most 1023 units. If unit 1023 is a high surrogate, its other half would be cut off,
  // so it is dropped as well and 1022 remain.
  if (length >= kFormatWideUnits) {
    length = kFormatWideUnits - 1;
    const char16_t last = formatted.At(static_cast<tDWORD>(length - 1));
    if (last >= 0xD800 && last <= 0xDBFF) --length;
  }
  out.assign(formatted.Text(), length);
}

void DoubleQuotes(cWString& out, const cWString& source) {
  // Source and target may be the same string, which is then changed in place. Text such as a"b
  // becomes a""b.
  if (&out != &source) out.Assign(source);
  out.ReplaceAll(u"\"", 0, u"\"\"", quindle::kCodePageUtf16);
}

std::u16string BytesToGuidText(const void* bytes, std::size_t count) {
  std::u16string text;
  const auto* const first = static_cast<const std::uint8_t*>(bytes);
  if (first != nullptr) uvo::text::AppendHexBytes(text, first, first + count);
  // Sixteen bytes give 32 digits, split 8-4-4-4-12. Working from the back keeps the smaller
  // positions valid, since an insertion shifts just what follows it. Shorter input gets the dashes
  // that fit, and empty input gets none.
  for (const std::size_t at : {20u, 16u, 12u, 8u}) {
    if (at <= text.size()) text.insert(at, 1, u'-');
  }
  return text;
}

void StringSidToSidBytes(cMemChunk& out, const char16_t* sidText) {
  // Emptied first, so a text that can't be converted leaves out empty rather than holding an older
  // SID.
  out.Free();
  PSID sid = nullptr;
  if (!ConvertStringSidToSidW(sidText != nullptr ? sidText : u"", &sid)) return;
  const DWORD length = GetLengthSid(sid);
  if (void* const data = out.Resize(length, false)) std::memcpy(data, sid, length);
  // The converted SID is allocated by the system and must be released here, whether or not out
  // could be resized.
  LocalFree(sid);
}

tERROR CMemoryCacheManager::CheckOrUpdateMemoryCacheSettings(uvo::iface_ptr_t<uvo::IMemoryCacheManager>& manager) {
  // A manager the caller already holds is taken as set up, and its settings aren't touched again.
  if (manager) return quindle::kOk;
  uvo::iface_ptr_t<uvo::IServiceLocator> locator;
  locator.attach(GetPluginServiceLocator());
  uvo::result_t result = uvo::TryGetInterface(manager, locator.get());
  if (UVO_FAILED(result)) return CacheStepFailed("get IMemoryCacheManager", result);
  uvo::iface_ptr_t<uvo::IMemoryCacheManagerSettings> settings;
  result = manager->QueryInterface(uvo::IMemoryCacheManagerSettings::Iid, settings.put_void());
  // Success without a pointer is treated as a missing interface, so the calls on settings below
  // can't go through null.
  if (UVO_SUCCEEDED(result) && !settings) result = uvo::eNoInterface;
  if (UVO_FAILED(result)) return CacheStepFailed("get IMemoryCacheManagerSettings", result);
  uvo::MemoryCacheSettings limits{};
  result = settings->GetSettings(&limits);
  if (UVO_FAILED(result)) return CacheStepFailed("get MemoryCacheSettings", result);
  // The settings are read first and written back with this one member changed, which preserves the
  // other limits.
  limits.high = kMemoryCacheHighLimit;
  result = settings->SetSettings(&limits);
  if (UVO_FAILED(result)) return CacheStepFailed("set MemoryCacheSettings", result);
  return result;
}
