#pragma once
// The process monitor's investigation queries: each asks the host's investigator for the scenario
// of its id, runs it with the caller's arguments in framework types and turns the answer into the
// caller's records. 0 on success; every failure answers 0x8000004B after one level-300 trace and
// leaves the caller's output untouched. A name or text that cannot be converted throws
// (std::bad_alloc when memory runs out, std::bad_cast otherwise).

#include "corvane.h"

#include <product/common/vector.h>
#include <product/common/wstring.h>

#include <quindle/types.h>

#include <cstdint>

namespace corvane {

template <class Record>
using RecordVector = cVector<Record, product::catalogue::MoverFor<Record>>;
// An older-framework byte buffer: its data and byte count.
using ByteBuffer = cVector<std::uint8_t>;

// The download query's out record: the object, then the process that downloaded it.
struct InvestigationDownload : cSerializable {
  cInvestigationObject object;
  cInvestigationProcess process;
};

// Slots 21 to 29 of the process monitor's methods, in that order; `monitor` is the object whose
// failures are traced.
tERROR GetParentsTree(hOBJECT monitor, tDWORD value, const cWString* name, RecordVector<cInvestigationProcess>* out,
                      tDWORD flag);
tERROR GetFilesCreatedByTheProcess(hOBJECT monitor, tDWORD value, const cWString* name,
                                   RecordVector<cInvestigationObject>* out, tDWORD flag);
tERROR GetFilesRenamedByTheProcess(hOBJECT monitor, tDWORD value, const cWString* name,
                                   RecordVector<cInvestigationObjectPair>* out, tDWORD flag);
tERROR GetRegystryKeysCreatedByTheProcess(hOBJECT monitor, tDWORD value, const cWString* name,
                                          RecordVector<cInvestigationObjectPair>* out, tDWORD flag);
tERROR GetRegystryValueCreatedByTheProcess(hOBJECT monitor, tDWORD value, const cWString* name,
                                           RecordVector<cInvestigationObjectList>* out, tDWORD flag);
tERROR GetUrlAndProcessDownloadedFile(hOBJECT monitor, const cWString* name, const ByteBuffer* bytes,
                                      InvestigationDownload* out, tDWORD flag);
tERROR GetEmailSendedFile(hOBJECT monitor, const cWString* name, const ByteBuffer* bytes, cWString* out,
                          tDWORD flag);
tERROR GetSenderUrl(hOBJECT monitor, const cWString* name, tDWORD value, cWString* out, tDWORD flag);
tERROR GetProcessesLoadedDll(hOBJECT monitor, const cWString* name, RecordVector<cInvestigationProcess>* out,
                             tDWORD flag);

}  // namespace corvane
