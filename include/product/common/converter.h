// The converter's side of the management server's parameter containers: opening nested containers
// by name or by a path of names, the values the converter makes, and the debug dump of a container.
#pragma once

#include <mostrel/qnpar.h>

#include <string>
#include <vector>

// The conversion context between settings objects and parameter containers.
class QNParams {
 public:
  // Writes `params` as an indented text tree (UTF-16LE) into "c:\.log\.tasks\" under a name made of
  // the local time and the two tags; does nothing when that folder does not exist or the file
  // cannot be made. Never throws.
  static void Trace(const char16_t* tag1, const char16_t* tag2, QNPAR::Params* params) noexcept;

  // One value and what it holds as the dump's lines; `prefix` and `name` as the dump builds them,
  // `last` when the value is the final one of its container.
  static std::u16string ValueToText(QNPAR::Value* value, const std::u16string& prefix, const std::u16string& name,
                                    bool last);

  // The dump's file path for a time of day and two tags; each tag becomes one name component.
  static std::u16string TraceFilePath(int hour, int minute, int second, int millisecond, const char16_t* tag1,
                                      const char16_t* tag2);
};

// The container under `name` in `params` (a new reference in `out`), or null when the name is
// missing (without `create`) or holds another type. With `create` a missing name gets a new empty
// container, and a new "QNPRSS_Val" also gets "QNPRSS_Mnd" false beside it. Library errors propagate.
void GetChildParams(QNPAR::Params** out, const char16_t* name, QNPAR::Params* params, bool create);
// The same along a path of names from `root`; the empty path gives `root` itself.
void GetParamsByPath(QNPAR::Params** out, const std::vector<std::u16string>& path, QNPAR::Params* root, bool create);
// A new empty ARRAY_T value.
void CreateArrayValue(QNPAR::ArrayValue** out);
// The BOOL_T under an existing name (the library's typed read: absent or another type throws).
bool GetBoolValue(const QNPAR::Params* params, const char16_t* name);
