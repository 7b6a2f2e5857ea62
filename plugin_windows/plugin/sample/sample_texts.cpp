// The texts the console's event list asks of the base GUI, made from the product's own names so
// that they follow its event tables.
#include "sample_sections.h"

#include <plugin/qvnotifyhelper.h>
#include <ui_common/helpers.h>

#include <component/uvo/text/utf8.h>

#include <cctype>
#include <map>
#include <set>
#include <string_view>
#include <utility>

namespace plugin::sample {
namespace {

constexpr std::string_view kEventTypePrefix = "GNRL_EV_";
constexpr std::string_view kLocalizationKeyPrefix = "#eNotify_";

// Words that stay in capitals when a name is put into words.
bool IsAcronym(std::string_view word) {
  static const std::set<std::string_view, std::less<>> kAcronyms = {"AC", "DC", "FIM", "GWO", "URL", "WC"};
  return kAcronyms.contains(word);
}

// A product's name put into words: split at '_' and where a capital follows a small letter, each
// word in small letters but the acronyms, the first capitalised ("WEB_URL_BLOCKED_BY_GWO": "Web URL
// blocked by GWO"; "Integrity_Monitor_ChangeEvent": "Integrity monitor change event").
std::string Words(std::string_view name) {
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool capitalAfterSmall = i > 0 && std::isupper(static_cast<unsigned char>(c)) != 0 &&
                                   std::islower(static_cast<unsigned char>(name[i - 1])) != 0;
    if ((c == '_' || capitalAfterSmall) && !words.back().empty()) words.emplace_back();
    if (c != '_') words.back() += c;
  }
  std::string text;
  for (std::string& word : words) {
    if (word.empty()) continue;
    if (!IsAcronym(word)) {
      for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (text.empty()) {
      word.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(word.front())));
    } else {
      text += ' ';
    }
    text += word;
  }
  return text;
}

// The name of an event type as a user reads it: the words of its type name, or, for an id that
// has none (the product names it by its digits), "Event" and the id.
std::string EventName(tDWORD eventId, bool gwo) {
  std::string typeName;
  (void)uvo::text::Utf16ToUtf8(std::u16string_view(GetEventTypeName(eventId, gwo)), typeName);
  if (!typeName.starts_with(kEventTypePrefix)) return "Event " + std::to_string(eventId);
  return Words(std::string_view(typeName).substr(kEventTypePrefix.size()));
}

}  // namespace

std::vector<TextTable> SampleTextTables() {
  // Every event the console's list describes, and its GWO variant where the product names one.
  CQVNotifyHelper helper;
  helper.NotifySettingsMerge();
  std::map<std::pair<tDWORD, bool>, std::string> names;
  for (const cBLNotifySettingsPerSeverity_NDP& group : helper.m_EventList) {
    for (const cBLNotifySettingsPerId_NDP& record : group.Events) {
      names.try_emplace({record.EventId, false}, EventName(record.EventId, false));
      if (GetEventTypeName(record.EventId, true) != GetEventTypeName(record.EventId, false)) {
        names.try_emplace({record.EventId, true}, EventName(record.EventId, true));
      }
    }
  }
  TextTable eventTypes{kEventTypeFunction, {}};
  for (const auto& [key, name] : names) {
    eventTypes.texts.emplace_back(std::to_string(key.first) + (key.second ? ", 1" : ", 0"), name);
  }
  const std::string_view alarmKey = kIntegrityAlarmKey;
  TextTable localized{kEventTypesSection,
                      {{std::string(alarmKey), Words(alarmKey.substr(kLocalizationKeyPrefix.size()))}}};
  return {std::move(localized), std::move(eventTypes)};
}

}  // namespace plugin::sample
