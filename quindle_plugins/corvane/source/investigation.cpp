/*
 * Answers nine queries about processes, files and registry entries by running scenarios of the
 * host's investigator. Each query function hands its scenario id and failure text to Query,
 * directly or through VectorQuery. Query fetches the scenario with GetScenario, runs it on
 * arguments converted by ToFramework, and calls the delivery step only after a zero result.
 * Delivery turns the framework's answer into the caller's records with Convert and Assign. The
 * answer lives in the calling function's frame, and nothing is kept between queries. With a null
 * output pointer the query still runs and answers success.
 */
#include "investigation.h"

#include <agent/investigator.h>

#include <gui_runtime/root_trace.h>
#include <quindle/exports.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/tracer/tracer.h>

#include <new>
#include <typeinfo>

namespace corvane {

namespace {

using namespace investigation;
using uvo::types::u16string_t;

// Throws as a failed conversion of a text must.
void ThrowIfNotConverted(tERROR result) {
  // Memory shortage is tested first so that it keeps its own exception; zero and other positive
  // codes pass as success.
  if (result == quindle::kErrOutOfMemory) throw std::bad_alloc();
  if (result < 0) throw std::bad_cast();
}

// A null pointer and a string without a buffer both become an empty string, so a scenario cannot
// tell a missing name from an empty one. The length counts UTF-16 units.
u16string_t ToFramework(const cWString* text) {
  if (text == nullptr || text->buffer == nullptr) return u16string_t();
  return u16string_t(text->buffer, text->length);
}

void Assign(cWString& target, const u16string_t& text) {
  // The length goes in as bytes, not units: a text of 5 units passes 10.
  ThrowIfNotConverted(target.Assign(text.c_str(), quindle::kCodePageUtf16,
                                    static_cast<tDWORD>(text.size() * sizeof(char16_t))));
}

// Missing bytes become an empty vector, in the same way as a missing name.
uvo::types::byte_vector_t ToFramework(const ByteBuffer* bytes) {
  if (bytes == nullptr || bytes->data == nullptr) return {};
  return uvo::types::byte_vector_t(bytes->begin(), bytes->end());
}

// The Convert overloads are chosen by element and record type, which lets AppendAll serve all four
// kinds of row. A text that cannot be converted throws out of Assign and through every caller up
// to the query's own.
void Convert(const ObjectElement& from, cInvestigationObject& to) {
  Assign(to.Text, from.text);
  to.Value = from.value;
}

void Convert(const ProcessElement& from, cInvestigationProcess& to) {
  to.Value1 = from.valueOne;
  to.Value2 = from.valueTwo;
  Assign(to.Text, from.text);
  to.Value3 = from.valueThree;
  to.Value4 = from.valueFour;
  to.Value5 = from.valueFive;
  to.Value6 = from.valueSix;
}

void Convert(const PairElement& from, cInvestigationObjectPair& to) {
  Convert(from.first, to.First);
  Convert(from.second, to.Second);
}

void Convert(const ListElement& from, cInvestigationObjectList& to) {
  Assign(to.Text, from.text);
  for (const ObjectElement& element : from.objects) {
    // Built anew for each element, so nothing carries over from the one before.
    cInvestigationObject object;
    Convert(element, object);
    // A refused growth drops the object; the list goes on.
    (void)to.Objects.AddCopy(object);
  }
}

// Each element built in a temporary and appended as a copy; a refused growth drops the record.
template <class Record, class Element>
void AppendAll(const uvo::types::vector_t<Element>& answer, RecordVector<Record>& out) {
  // Rows go behind whatever the caller's vector already holds; it is not cleared first. If Convert
  // throws, the rows appended before it stay.
  for (const Element& element : answer) {
    Record record;
    Convert(element, record);
    (void)out.AddCopy(record);
  }
}

// The scenario of the id as its row's interface, or null after the level-300 trace.
template <class Scenario>
uvo::iface_ptr_t<Scenario> GetScenario(std::uint32_t scenarioId) {
  uvo::iface_ptr_t<uvo::IServiceLocator> host;
  host.attach(GetPluginServiceLocator());
  if (!host) {
    // Failures to reach the scenario are traced on the root, whereas a failed run is traced on the
    // monitor in Query.
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, QL_FORMAT_TAG "pmn\tGetScenario: IServiceLocator == NULL.");
    return {};
  }
  uvo::iface_ptr_t<IInvestigator> investigator;
  const uvo::result_t found = host->GetInterface(IInvestigator::Iid, IInvestigator::kParameter, investigator.put_void());
  // A success code with a null pointer counts as a failure too, here and for the scenario below;
  // the trace then shows that success code.
  if (UVO_FAILED(found) || !investigator) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError,
              QL_FORMAT_TAG "pmn\tGetScenario: GetInterface(IInvestigator) %d err", found);
    return {};
  }
  uvo::iface_ptr_t<uvo::IObject> scenario;
  const uvo::result_t given = investigator->GetScenario(scenarioId, scenario.put());
  if (UVO_FAILED(given) || scenario == nullptr) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, QL_FORMAT_TAG "pmn\tGetScenario: GetScenario %d err", given);
    return {};
  }
  uvo::iface_ptr_t<Scenario> typed;
  // The cast is not checked at run time, so the caller must pair the id with the right Scenario
  // type; a wrong pair would call through the wrong interface. detach hands the reference on to
  // the typed pointer instead of releasing it here.
  typed.attach(static_cast<Scenario*>(scenario.detach()));
  return typed;
}

// The common steps: the scenario, the arguments converted by `run` (which calls the scenario's
// method 3 and answers its result) and, on success, `deliver`.
template <class Scenario, class Run, class Deliver>
tERROR Query(hOBJECT monitor, std::uint32_t scenarioId, const char* failureText, Run&& run, Deliver&& deliver) {
  // Held until the function returns, so the scenario outlives both the run and the delivery.
  const auto scenario = GetScenario<Scenario>(scenarioId);
  if (!scenario) return quindle::kErrUnexpected;
  // Anything but zero is a failure, positive codes included.
  if (run(*scenario) != 0) {
    RootTrace(monitor, uvo::trace::LevelError, failureText);
    return quindle::kErrUnexpected;
  }
  // The only step that writes the caller's output, which is why it comes after both failure
  // returns.
  deliver();
  return quindle::kOk;
}

// Element appears only in the body and cannot be deduced, so callers name all three types. The
// lambdas capture locals by reference, which holds because Query calls them before it returns. The
// flag is reduced to 0 or 1: a 4 reaches the scenario as 1.
template <class Scenario, class Record, class Element>
tERROR VectorQuery(hOBJECT monitor, std::uint32_t scenarioId, const char* failureText, tDWORD value,
                   const cWString* name, RecordVector<Record>* out, tDWORD flag) {
  uvo::types::vector_t<Element> answer;
  return Query<Scenario>(
      monitor, scenarioId, failureText,
      [&](Scenario& scenario) { return scenario.Run(value, ToFramework(name), answer, flag != 0 ? 1u : 0u); },
      [&] {
        if (out != nullptr) AppendAll(answer, *out);
      });
}

}  // namespace

// The compiler checks that the scenario fills this element type and that a Convert overload leads
// to the record, but not that the id belongs to the interface.
tERROR GetParentsTree(hOBJECT monitor, tDWORD value, const cWString* name, RecordVector<cInvestigationProcess>* out,
                      tDWORD flag) {
  return VectorQuery<IParentsTreeScenario, cInvestigationProcess, ProcessElement>(
      monitor, kParentsTree, QL_FORMAT_TAG "pmn\tGetParentsTree: GetParentsTree == false", value, name, out, flag);
}

tERROR GetFilesCreatedByTheProcess(hOBJECT monitor, tDWORD value, const cWString* name,
                                   RecordVector<cInvestigationObject>* out, tDWORD flag) {
  return VectorQuery<IObjectsScenario, cInvestigationObject, ObjectElement>(
      monitor, kFilesCreated,
      QL_FORMAT_TAG "pmn\tGetFilesCreatedByTheProcess: GetFilesCreatedByTheProcess == false", value, name, out, flag);
}

tERROR GetFilesRenamedByTheProcess(hOBJECT monitor, tDWORD value, const cWString* name,
                                   RecordVector<cInvestigationObjectPair>* out, tDWORD flag) {
  return VectorQuery<IPairsScenario, cInvestigationObjectPair, PairElement>(
      monitor, kFilesRenamed,
      QL_FORMAT_TAG "pmn\tGetFilesRenamedByTheProcess: GetFilesRenamedByTheProcess == false", value, name, out, flag);
}

// Shares its interface and row type with the rename query; only the id selects a different
// scenario.
tERROR GetRegystryKeysCreatedByTheProcess(hOBJECT monitor, tDWORD value, const cWString* name,
                                          RecordVector<cInvestigationObjectPair>* out, tDWORD flag) {
  return VectorQuery<IPairsScenario, cInvestigationObjectPair, PairElement>(
      monitor, kRegistryKeysCreated,
      QL_FORMAT_TAG "pmn\tGetRegystryKeysCreatedByTheProcess: GetRegystryKeysCreatedByTheProcess == false", value,
      name, out, flag);
}

// Each row is a text with its own list of objects, so the answer is converted on two levels:
// AppendAll walks the rows and Convert walks each row's objects.
tERROR GetRegystryValueCreatedByTheProcess(hOBJECT monitor, tDWORD value, const cWString* name,
                                           RecordVector<cInvestigationObjectList>* out, tDWORD flag) {
  return VectorQuery<IListsScenario, cInvestigationObjectList, ListElement>(
      monitor, kRegistryValuesCreated,
      QL_FORMAT_TAG "pmn\tGetRegystryValueCreatedByTheProcess: GetRegystryValueCreatedByTheProcess == false", value,
      name, out, flag);
}

// The answer is a single record, not a vector, so this goes straight to Query and overwrites both
// members of the output.
tERROR GetUrlAndProcessDownloadedFile(hOBJECT monitor, const cWString* name, const ByteBuffer* bytes,
                                      InvestigationDownload* out, tDWORD flag) {
  DownloadAnswer answer;
  return Query<IDownloadScenario>(
      monitor, kDownloadedFile,
      QL_FORMAT_TAG "pmn\tGetUrlAndProcessDownloadedFile: GetUrlAndProcessDownloadedFile == false",
      [&](IDownloadScenario& scenario) {
        return scenario.Run(ToFramework(name), ToFramework(bytes), answer, flag != 0 ? 1u : 0u);
      },
      [&] {
        if (out == nullptr) return;
        Convert(answer.object, out->object);
        Convert(answer.process, out->process);
      });
}

tERROR GetEmailSendedFile(hOBJECT monitor, const cWString* name, const ByteBuffer* bytes, cWString* out,
                          tDWORD flag) {
  u16string_t answer;
  return Query<IEmailScenario>(
      monitor, kEmailSentFile, QL_FORMAT_TAG "pmn\tGetEmailSendedFile: GetEmailSendedFile == false",
      [&](IEmailScenario& scenario) {
        // The comparison comes before the narrowing: a flag of 0x100 becomes 1, where a plain cast
        // to eight bits would give 0.
        return scenario.Run(ToFramework(name), ToFramework(bytes), answer, static_cast<std::uint8_t>(flag != 0));
      },
      [&] {
        if (out != nullptr) Assign(*out, answer);
      });
}

// The name comes before the number here, the reverse of the vector queries, both in this signature
// and in the scenario's Run.
tERROR GetSenderUrl(hOBJECT monitor, const cWString* name, tDWORD value, cWString* out, tDWORD flag) {
  u16string_t answer;
  return Query<ISenderUrlScenario>(
      monitor, kSenderUrl, QL_FORMAT_TAG "pmn\tGetSenderUrl: GetSenderUrl == false",
      [&](ISenderUrlScenario& scenario) {
        return scenario.Run(ToFramework(name), value, answer, static_cast<std::uint8_t>(flag != 0));
      },
      [&] {
        if (out != nullptr) Assign(*out, answer);
      });
}

// Takes no number, so it cannot use VectorQuery, whose Run call passes one; rows are appended in
// the same way.
tERROR GetProcessesLoadedDll(hOBJECT monitor, const cWString* name, RecordVector<cInvestigationProcess>* out,
                             tDWORD flag) {
  uvo::types::vector_t<ProcessElement> answer;
  return Query<ILoadedDllScenario>(
      monitor, kProcessesLoadedDll, QL_FORMAT_TAG "pmn\tGetProcessesLoadedDll: GetProcessesLoadedDll == false",
      [&](ILoadedDllScenario& scenario) {
        return scenario.Run(ToFramework(name), answer, static_cast<std::uint8_t>(flag != 0));
      },
      [&] {
        if (out != nullptr) AppendAll(answer, *out);
      });
}

// Position decides the slot: index 0 is method 21, index 5 (GetUrlAndProcessDownloadedFile) is 26
// and index 8 is 29. The casts drop the signatures, so the compiler notices neither a swapped
// entry nor a changed parameter list, and callers must use each function's true signature. The
// table is built on the first call and shared from then on.
const std::array<QlFunction, kQueryCount>& QueryMethods() noexcept {
  static const std::array<QlFunction, kQueryCount> methods = {
      reinterpret_cast<QlFunction>(&GetParentsTree),
      reinterpret_cast<QlFunction>(&GetFilesCreatedByTheProcess),
      reinterpret_cast<QlFunction>(&GetFilesRenamedByTheProcess),
      reinterpret_cast<QlFunction>(&GetRegystryKeysCreatedByTheProcess),
      reinterpret_cast<QlFunction>(&GetRegystryValueCreatedByTheProcess),
      reinterpret_cast<QlFunction>(&GetUrlAndProcessDownloadedFile),
      reinterpret_cast<QlFunction>(&GetEmailSendedFile),
      reinterpret_cast<QlFunction>(&GetSenderUrl),
      reinterpret_cast<QlFunction>(&GetProcessesLoadedDll),
  };
  return methods;
}

}  // namespace corvane
