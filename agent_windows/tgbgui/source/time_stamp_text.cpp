/*
 * Turns a timestamp into date and time text in the user's regional format. Both public functions
 * get their pattern from LocalePattern; the formatting one then converts the timestamp to calendar
 * fields and gives these to Windows with the pattern. Nothing is cached, so each call asks for the
 * pattern again.
 */
#include <tgbgui/time_stamp_text.h>

#include <component/uvo/system/datetime/windows/datetime.h>
#include <pal/locale.h>

namespace {

constexpr int kTextCapacity = 260;

// The pattern of that kind, or "" when no locale answers.
std::u16string LocalePattern(LCTYPE type) {
  char16_t buffer[kTextCapacity] = {};
  if (GetLocaleInfoW(GetUserDefaultLCID(), type, buffer, kTextCapacity) == 0) {
    // The system locale is asked only after the user's has failed, with the buffer emptied so
    // nothing of the first attempt remains.
    buffer[0] = u'\0';
    if (GetLocaleInfoW(GetSystemDefaultLCID(), type, buffer, kTextCapacity) == 0) buffer[0] = u'\0';
  }
  return buffer;
}

tERROR FormatOne(tDWORD mode, std::uint64_t timeStamp, cWString& text) {
  const std::u16string pattern = LocalePattern(mode == 0 ? LOCALE_SSHORTDATE : LOCALE_STIMEFORMAT);
  if (pattern.empty()) return quindle::kErrUnexpected;
  SYSTEMTIME fields{};
  uvo::datetime::FileTimeToSystemTime(uvo::datetime::UtcTimestampToFileTime(timeStamp), fields);
  char16_t buffer[kTextCapacity] = {};
  const int written =
      mode == 0 ? GetDateFormatW(GetUserDefaultLCID(), 0, &fields, pattern.c_str(), buffer, kTextCapacity)
                : GetTimeFormatW(GetUserDefaultLCID(), 0, &fields, pattern.c_str(), buffer, kTextCapacity);
  if (written == 0) return quindle::kErrUnexpected;
  return text.Assign(buffer, quindle::kCodePageUtf16);
}

}  // namespace

void GetLocaleTimePattern(tDWORD kind, cWString& pattern) {
  if (kind > 1) return;
  const std::u16string text = LocalePattern(kind == 0 ? LOCALE_SSHORTDATE : LOCALE_STIMEFORMAT);
  if (text.empty()) {
    pattern.Clear();
  } else {
    (void)pattern.Assign(text.c_str(), quindle::kCodePageUtf16);
  }
}

// Mode 2 joins date and time with a space; a mode above 2 succeeds and leaves the text untouched.
tERROR FormatTimeStamp(tDWORD mode, std::uint64_t timeStamp, cWString& text) {
  if (mode <= 1) return FormatOne(mode, timeStamp, text);
  if (mode != 2) return quindle::kOk;
  // Both parts are built in locals and swapped in last, so a failure leaves the caller's text as
  // it was.
  cWString date;
  cWString time;
  tERROR result = FormatOne(0, timeStamp, date);
  if (result < 0) return result;
  result = FormatOne(1, timeStamp, time);
  if (result < 0) return result;
  if ((result = date.Append(u" ", quindle::kCodePageUtf16)) < 0 || (result = date.Append(time)) < 0) return result;
  text.Swap(date);
  return quindle::kOk;
}
