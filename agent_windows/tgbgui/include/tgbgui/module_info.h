// What the agent's information providers fill for the GUI (the module, application and process
// records, the agent's own: agent/information_records.h), and the conversion of a module record into
// the settings model's module description.
#pragma once

#include <agent/information_records.h>

#include <component/uvo/rtl/result.h>

struct cModuleInfo;
struct cProcessInfo;
class cWString;

namespace tgbgui {

using app_ctrl::facade::ApplicationInfoRecord;
using app_ctrl::facade::ModuleEntry;
using app_ctrl::facade::ModuleInfoRecord;
using app_ctrl::facade::ProcessInfoRecord;

}  // namespace tgbgui

// The GUI stub's module information provider's record of the path, its result code: without a
// provider 0x8000006A, traced "gui\tAlertDialog: module info provider is unavialable" at 300; a
// failure of the provider traced with its code at 300. Never throws.
uvo::result_t GetModuleInfo(const char16_t* path, tgbgui::ModuleInfoRecord& record) noexcept;

// Copies the record's five texts, two times, version and size into the description; its further
// texts and words stay as they are. Times become seconds since 1970 truncated toward zero, of
// which the low 32 bits are kept (earlier times wrap). A text that cannot be imported leaves that string empty.
void ConvertToModuleInfo(const tgbgui::ModuleInfoRecord& record, cModuleInfo& target);

// Copies the process record into the process description, each field into the one named beside it
// in the record: the texts as UTF-16, the ids' low 32 bits, the file times as the framework's
// date-times (0 stays 0).
void ConvertToProcessInfo(const tgbgui::ProcessInfoRecord& record, cProcessInfo& target);
