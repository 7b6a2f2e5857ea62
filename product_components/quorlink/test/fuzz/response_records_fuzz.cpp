// Answers of the integration server through the response parser into every reader.
#include "response_parser.h"
#include "response_records.h"

#include "response_fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace quor_service;
using namespace quor_service::parsers;

// Aborts in each build type, whereas assert would vanish under NDEBUG.
void Check(bool condition) {
  if (!condition) std::abort();
}

// The readers that take one element, on every element of the tree.
void ReadElements(const ResponseTree& nodes) {
  // Each reader meets elements whatever their name, so refusing a foreign element is exercised as
  // much as reading a fitting one.
  for (const ResponseNode& node : nodes) {
    InfrastructureItem item;
    const uvo::result_t infrastructure = ReadInfrastructure(node, item);
    Check(infrastructure == uvo::sOk || infrastructure == uvo::eUnexpected || infrastructure == uvo::eNotFound);
    // The password must stay empty whatever the result was, even if the input carries one.
    Check(item.password.empty());
    uvo::types::vector_t<InfrastructureWarning> warnings;
    const uvo::result_t warningsResult = ReadInfrastructureWarnings(node, warnings);
    Check(warningsResult == uvo::sOk || warningsResult == uvo::eUnexpected || warningsResult == uvo::eNotFound);
    uvo::types::u16string_t address, userName;
    // The element's name alone decides the result: "nsx" gives sOk even when the address or user
    // name is absent, and another name gives eUnexpected.
    Check(ReadNsxCredentials(node, address, userName) == (node.name.view() == u"nsx" ? uvo::sOk : uvo::eUnexpected));
    uvo::types::u16string_t value;
    // From here on the results are ignored; these calls only have to survive the input.
    GetAttribute(node.attributes, u"id", value);
    InfrastructureErrorFromText(node.value.view());
    InventoryObjectTypeFromText(node.value.view());
    uvo::types::vector_t<QuorApiInfo> apis;
    ReadApiList(node.children, apis);
    uvo::types::vector_t<InventoryItem> objects;
    ReadInventoryObjects(node.children, objects);
    ReadElements(node.children);
  }
}

// Hands the same tree to each reader whatever kind of answer it is, so many of them run on a shape
// they were not written for.
void ReadAll(const ResponseTree& tree) {
  QuorServiceInfo service;
  ReadServiceInfo(tree, service);
  QuorGeneratedCertificateInfo certificate;
  // Success promises both parts, the certificate and its private key; after a failure nothing is
  // demanded of the record.
  if (ReadGeneratedCertificate(tree, certificate) == uvo::sOk)
    Check(!certificate.certificate.empty() && !certificate.privateKey.empty());
  uvo::types::vector_t<QuorBoardRecord> records;
  ReadBoardRecords(tree, records);
  QuorAccountInfo account;
  ReadAccountInfo(tree, account);
  std::int32_t version = 0;
  uvo::types::vector_t<InventoryItem> added, modified, removed;
  ReadInventoryUpdate(tree, version, added, modified, removed);
  HostInfo host;
  ReadHostInfo(tree, host);
  // The entry put in beforehand shows that a failed read adds nothing and removes nothing: the
  // size must still be 1.
  PropertyMap properties{{u"kept", u"1"}};
  if (ReadProperties(tree, properties) != uvo::sOk) Check(properties.size() == 1);
  ReadElements(tree);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1u << 20) return 0;
  const uvo::types::u16string_t text = quor_service::fuzz::ResponseText(data, size);
  quor_service::fuzz::ParserServices services;
  {
    uvo::iface_ptr_t<IQuorResponseParser> parser;
    if (UVO_FAILED(CreateResponseParser(&services.locator, parser))) std::abort();
    ResponseTree tree;
    // Readers see only trees that the parser accepted, so their input keeps the parser's depth
    // limit, which also bounds the recursion in ReadElements.
    if (parser->ParseResponse(text, tree) == uvo::sOk) ReadAll(tree);
  }
  return 0;
}
