// The update files the console keeps, folded into settings: the HIPS database into the default
// "Hips" profile or merged into a policy's HIPS settings, and the traffic monitor's port and
// include lists and the mail monitor's mask list extended from the product's list files.
#pragma once

#include <product/common/catalogue.h>
#include <product/common/hips_settings.h>
#include <product/common/object_handle.h>
#include <product/common/scan_settings.h>
#include <product/common/traffic_monitor.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CProfileAdm;

namespace plugin::update_files {

// The HIPS database below the console's update storage.
inline constexpr const char16_t* kHipsDatabasePath = u"updates\\drumo\\hips\\hipsdb5.xml";
// The record QueryFile is given: 16-bit 0x0100, then zeros.
inline constexpr std::uint16_t kFileInfoVersion = 0x0100;
// ReadUpdateFile's chunk.
inline constexpr std::uint32_t kChunkSize = 1000;


using MaskList = decltype(cMailMonitoringSettings::MaskList);
using PortList = decltype(cTrafficMonitorSettings::Ports);
using IncludeList = decltype(cTrafficMonitorSettings::Includes);

// ---- The list files' text

// Each entry line of a UTF-16 text (up to its first zero unit): the line's number and its entry
// text. Lines end at CR or LF (a pair of them counts once); text before the first digit, '+' or
// '-' is dropped; the number is an optional sign and decimal digits (modulo 2^32); the entry text
// follows the digits and the blanks around them. A line without entry text gives nothing.
void ParseListText(std::u16string_view text, const std::function<void(tDWORD number, std::u16string_view entry)>& entry);

// ---- Merges: the current entries first (the first of one key wins), then the files' entries of
// new keys, the list rebuilt in key order. When the rebuilt list cannot be made the old one stays.

// Files "ports_web*.dat", then "ports_mail*.dat" of "%Data%".
tERROR MergeTrafficPorts(cTrafficMonitorSettings& settings);
// "%Data%\includes.dat", then "%Data%\includes64.dat".
tERROR MergeTrafficIncludes(CProfileAdm* store, cTrafficMonitorSettings& settings);
// "%Data%\mask_list.dat".
tERROR MergeMailMaskList(MaskList& masks);
// The same merges over entries given as text, for the merges' callers and tests.
tERROR MergePortsFromText(PortList& ports, std::u16string_view text);
tERROR MergeIncludesFromText(IncludeList& includes, std::u16string_view text);
tERROR MergeMasksFromText(MaskList& masks, std::u16string_view text);

// "TrafficMonitor"'s ports and includes, then the mail mask list.
void UpdateTrafficMonitorLists(CProfileAdm* store);

// The path's root macros expanded through the GUI stub: false without a stub, or when the
// expansion is empty (the path kept) or still holds a '%'.
bool ExpandPathMacros(std::u16string& path);
// The expanded web mask, then the expanded mail mask when it differs.
std::vector<std::u16string> CollectPortFileMasks();

// ---- The HIPS database

// The file's copy in a new memory byte stream of the runtime in `holder`: 0 or the older
// framework's code of the failure.
tERROR ReadUpdateFile(CProfileAdm* store, const char16_t* path, cOwnedObject& holder);
// A new HIPS settings object (the root's; DestroySerializable gives it back) read from the XML
// storage over the held stream, or null.
cHipsSettings* GetXmlPropmap(cOwnedObject& holder);
// The database's resource tree and rules into the target, keeping the administrator's resources,
// web services group and changed rules; false when either is missing.
bool MergeHipsDatabase(cHipsSettings* target, cHipsSettings* database);

}  // namespace plugin::update_files

class CUpdateFilesHelper {
 public:
  // The traffic-monitor and mail lists of the default tree, then the "Hips" profile's settings
  // replaced by the HIPS database: 0 or the older framework's code.
  tERROR UpdateDefaultProfileSettings(CProfileAdm* store);
  // The HIPS database merged into the target: 0, 0x800000C2 (no target, no database),
  // 0x8000004B (the merge failed) or the reader's code.
  tERROR MergeHipsSettings(CProfileAdm* store, cHipsSettings* target);
};
