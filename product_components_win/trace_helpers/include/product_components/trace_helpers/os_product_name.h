#pragma once
// The operating-system product line of the plug-in's trace file: vendor, family, version name,
// edition, processor architecture, service pack and build, e.g.
// "product::helpers::TraceOsProductName Microsoft Windows 10  x64  build = 19045".

#include <component/uvo/rtl/result.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/basic_string.h>

#include <pal/windows.h>

namespace product::helpers {

// Writes the line at level 600. A failure is traced at level 300 with "helpers\t" and answered.
uvo::result_t TraceOsProductName(uvo::ITracer* tracer) noexcept;

// Empties the six texts, then fills them. A failed version query is answered and leaves the texts
// as they were. Throws when memory runs out.
uvo::result_t GetOsProductName(uvo::types::u16string_t& vendor, uvo::types::u16string_t& family,
                               uvo::types::u16string_t& version, uvo::types::u16string_t& edition,
                               uvo::types::u16string_t& architecture, uvo::types::u16string_t& servicePack);

// The version record, asked of ntdll once per process; the status of that one query, failures
// included. *out is written only on success.
uvo::result_t GetOsVersionInfo(const RTL_OSVERSIONINFOEXW** out) noexcept;

// Appends the version's name ("10", "2008 R2", "6.4", ...); true when the version is one whose
// editions are known.
bool GetWindowsVersionName(const RTL_OSVERSIONINFOEXW& version, uvo::types::u16string_t& name);
// Appends the edition ("Home", "Server Standard EditionDomain Controller", ...); nothing for an
// unknown product type.
void GetWindowsEditionName(const RTL_OSVERSIONINFOEXW& version, uvo::types::u16string_t& edition);

// Tests only: forgets the process's version query and system-information function.
void ResetOsProductCacheForTesting() noexcept;

}  // namespace product::helpers
