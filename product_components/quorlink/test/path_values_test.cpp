// Every value a caller puts into a request's path or query stays that one segment or query value,
// whatever it holds: through the client and a cookie session, checked against what the test server
// received.

#include "client_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quor_service::test {
namespace {

using uvo::types::string_t;
using uvo::types::u16string_t;

// The marker of the caller's value in the expected paths and queries below.
constexpr std::string_view kValue = "{}";

// Values that would leave their place if sent as they are.
const char* const kValues[] = {".", "..", "a/..", "%2e%2e"};

// Empty parts are kept, so "/a" gives "" and "a", and an empty text gives one empty part.
// SameParts relies on this to notice a doubled or missing separator.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    // After the last separator end is npos, and end - start is then a huge count that substr cuts
    // to the rest of the text. A text that ends in the separator leaves start equal to its size,
    // which substr accepts and answers with "".
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Percent-decoding as a server does it; nullopt for a broken escape.
std::optional<std::string> Decoded(const std::string& text) {
  // Decoding is a single pass: "%252e" becomes "%2e" and not ".". That is what lets the value
  // "%2e%2e" be told from "..". A "+" is kept as it is and not turned into a space.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // For a "%" at the very end, i + 1 equals the size, so substr returns "" and the length check
    // below refuses it.
    const std::string hex = text.substr(i + 1, 2);
    // The digits are checked before std::stoi sees them, because stoi would skip leading blanks,
    // accept a sign and throw on a text without digits.
    if (hex.size() != 2 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
    out.push_back(static_cast<char>(std::stoi(hex, nullptr, 16)));
    // This skips the two digits, and the loop's own step skips the "%".
    i += 2;
  }
  return out;
}

// Whether `received` has the parts of `expected` (split at `separator`), the value's part holding
// exactly `value` once decoded and being no dot segment.
::testing::AssertionResult SameParts(const std::string& received, const std::string& expected, char separator,
                                     const std::string& value) {
  // The text is split while still encoded. A separator sent raw inside the value therefore adds a
  // part: "/api/1.0/security/accounts/{}" has six parts, the empty one before the first "/"
  // included, and a raw "a/.." would make seven. The size check catches that before the parts are
  // compared.
  const std::vector<std::string> got = Split(received, separator);
  const std::vector<std::string> want = Split(expected, separator);
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "parts of \"" << received << "\"";
  for (std::size_t i = 0; i < want.size(); ++i) {
    // A part without the marker is fixed text and must match byte for byte, with no decoding.
    const std::size_t marker = want[i].find(kValue);
    if (marker == std::string::npos) {
      if (got[i] != want[i]) return ::testing::AssertionFailure() << "\"" << got[i] << "\" in \"" << received << "\"";
      continue;
    }
    // For a query part such as "id={}" the prefix is "id=", and for a path segment it is empty.
    // Text after the marker would not be compared, so keep the marker at the end of its part when
    // adding rows to kOperations.
    const std::string prefix = want[i].substr(0, marker);
    if (got[i].compare(0, prefix.size(), prefix) != 0) {
      return ::testing::AssertionFailure() << "\"" << got[i] << "\" in \"" << received << "\"";
    }
    const std::string raw = got[i].substr(prefix.size());
    // This looks at the raw text, since "." and ".." mean something to a path only when they are
    // the whole segment. After a prefix, as in "id=..", they are plain data and pass.
    if (prefix.empty() && (raw == "." || raw == "..")) {
      return ::testing::AssertionFailure() << "a dot segment in \"" << received << "\"";
    }
    // A broken escape decodes to nullopt, which equals no string, so it fails here as well.
    if (Decoded(raw) != value) return ::testing::AssertionFailure() << "\"" << raw << "\" in \"" << received << "\"";
  }
  return ::testing::AssertionSuccess();
}

// Each char is widened by itself, which is right for ASCII only. The values used in these tests
// keep to that.
u16string_t Wide(const std::string& ascii) { return u16string_t(std::u16string(ascii.begin(), ascii.end())); }

// Builds a query of one parameter. The rows of kOperations show how the types come out on the
// wire: 1 as "biosid", 2 as "mask" and 3 as "locality".
QuorQuery QueryOf(std::int32_t type, const std::string& value) {
  QuorQuery query;
  QuorQueryParameter parameter;
  parameter.type = type;
  parameter.value = Wide(value);
  query.parameters.push_back(parameter);
  return query;
}

// The calls in kOperations receive the services through this struct. The table can therefore be a
// constant built before any session exists, while the fixture fills the struct for each test.
struct Services {
  uvo::iface_ptr_t<IQuorAccountService> account;
  uvo::iface_ptr_t<IQuorBoardService> board;
  uvo::iface_ptr_t<IQuorInventoryService> inventory;
  uvo::iface_ptr_t<IQuorNsxService> nsx;
  uvo::iface_ptr_t<IQuorTagsService> tags;
};

// One row is one place where a caller's value enters a request. A method that takes two such
// values, such as RegisterTag, has a row for each, with the other value fixed to plain text, so a
// failure names the place.
struct Operation {
  const char* name;
  const char* method;
  // What plain values give, "{}" where the caller's value goes; no path: refused, nothing sent.
  const char* path;
  // An empty text means that the request must have no query. It is null along with method and path
  // in the rows that are refused.
  const char* query;
  // Makes the call with the given value and returns its result. What the call reads is dropped,
  // because the test judges only the result and the server's log.
  std::function<uvo::result_t(Services&, const std::string&)> call;
};

// When adding an operation, put "{}" where the value must arrive and give the other arguments
// plain values. Those values turn up as fixed parts of the expected path or query, as "vm" does in
// "machine=vm".
const Operation kOperations[] = {
    {"GetAccountInfo", "GET", "/api/1.0/security/accounts/{}", "password=1",
     [](Services& s, const std::string& v) {
       QuorAccountInfo info;
       return s.account->GetAccountInfo(string_t(v), info);
     }},
    {"FindInfrastructureByUUID", "GET", "/api/1.0/virtualization/infrastructures", "rnhuuid={}",
     [](Services& s, const std::string& v) {
       InfrastructureItem item;
       return s.inventory->FindInfrastructureByUUID(Wide(v), item);
     }},
    {"RemoveInfrastructureItem", "DELETE", "/api/1.0/virtualization/infrastructures", "id={}",
     [](Services& s, const std::string& v) { return s.inventory->RemoveInfrastructureItem(Wide(v)); }},
    {"GetInventory", "GET", "/api/1.0/virtualization/inventory", "id={}",
     [](Services& s, const std::string& v) {
       IQuorInventoryService::InventoryList added, modified, removed;
       std::int32_t version = 0;
       return s.inventory->GetInventory(Wide(v), added, modified, removed, version);
     }},
    {"GetInventoryUpdates", "GET", "/api/1.0/virtualization/updates", "id={}&version=5",
     [](Services& s, const std::string& v) {
       IQuorInventoryService::InventoryList added, modified, removed;
       // This number has to appear in the request as "version=5", the fixed part beside the
       // caller's id.
       std::int32_t version = 5;
       return s.inventory->GetInventoryUpdates(Wide(v), version, added, modified, removed);
     }},
    {"GetVirtualMachineHostInfo infrastructure", "GET", "/api/1.0/virtualization/infrastructures/{}/hosts",
     "machine=vm",
     [](Services& s, const std::string& v) {
       HostInfo host;
       return s.inventory->GetVirtualMachineHostInfo(Wide(v), u"vm", host);
     }},
    {"GetVirtualMachineHostInfo machine", "GET", "/api/1.0/virtualization/infrastructures/i1/hosts", "machine={}",
     [](Services& s, const std::string& v) {
       HostInfo host;
       return s.inventory->GetVirtualMachineHostInfo(u"i1", Wide(v), host);
     }},
    {"NSX Add", "PUT", "/api/1.0/virtualization/infrastructures/{}/nsx", "",
     [](Services& s, const std::string& v) { return s.nsx->Add(Wide(v), u"nsx.local", u"admin", u"secret"); }},
    {"NSX Get", "GET", "/api/1.0/virtualization/infrastructures/{}/nsx", "",
     [](Services& s, const std::string& v) {
       u16string_t address, username;
       return s.nsx->Get(Wide(v), address, username);
     }},
    {"NSX Remove", "DELETE", "/api/1.0/virtualization/infrastructures/{}/nsx", "",
     [](Services& s, const std::string& v) { return s.nsx->Remove(Wide(v)); }},
    {"RegisterTag infrastructure", "POST", "/api/1.0/virtualization/infrastructures/{}/u1/threats", "",
     [](Services& s, const std::string& v) { return s.tags->RegisterTag(Wide(v), u"u1", string_t("t"), 1); }},
    {"RegisterTag object", "POST", "/api/1.0/virtualization/infrastructures/i1/{}/threats", "",
     [](Services& s, const std::string& v) { return s.tags->RegisterTag(u"i1", Wide(v), string_t("t"), 1); }},
    {"UnRegisterTag infrastructure", "DELETE", "/api/1.0/virtualization/infrastructures/{}/u1/threats", "type=t",
     [](Services& s, const std::string& v) { return s.tags->UnRegisterTag(Wide(v), u"u1", string_t("t")); }},
    {"UnRegisterTag object", "DELETE", "/api/1.0/virtualization/infrastructures/i1/{}/threats", "type=t",
     [](Services& s, const std::string& v) { return s.tags->UnRegisterTag(u"i1", Wide(v), string_t("t")); }},
    {"UnRegisterTag threat", "DELETE", "/api/1.0/virtualization/infrastructures/i1/u1/threats", "type={}",
     [](Services& s, const std::string& v) { return s.tags->UnRegisterTag(u"i1", u"u1", string_t(v)); }},
    {"WriteBoardData query", "POST", "/api/1.0/boards/b/items", "biosid={}",
     [](Services& s, const std::string& v) {
       QuorBoardRecord record;
       record.recordKey = u"k";
       record.recordValue = u"v";
       return s.board->WriteBoardData(u"b", QueryOf(1, v), uvo::types::vector_t<QuorBoardRecord>{record});
     }},
    {"ReadBoardData query", "GET", "/api/1.0/boards/b/items", "mask={}",
     [](Services& s, const std::string& v) {
       uvo::types::vector_t<QuorBoardRecord> items;
       return s.board->ReadBoardData(u"b", QueryOf(2, v), items);
     }},
    {"DeleteBoardData query", "DELETE", "/api/1.0/boards/b/items", "locality={}",
     [](Services& s, const std::string& v) {
       uvo::types::vector_t<u16string_t> keys;
       return s.board->DeleteBoardData(u"b", QueryOf(3, v), keys);
     }},
    // A board's name is a word of letters, digits and "_": any other is refused before sending.
    {"WriteBoardData board", nullptr, nullptr, nullptr,
     [](Services& s, const std::string& v) {
       // The record is an ordinary one, so the board's name is the only argument that stands out
       // in this call. The same v reaches the name in the read and delete rows below.
       QuorBoardRecord record;
       record.recordKey = u"k";
       return s.board->WriteBoardData(Wide(v), {}, uvo::types::vector_t<QuorBoardRecord>{record});
     }},
    {"ReadBoardData board", nullptr, nullptr, nullptr,
     [](Services& s, const std::string& v) {
       uvo::types::vector_t<QuorBoardRecord> items;
       return s.board->ReadBoardData(Wide(v), {}, items);
     }},
    {"DeleteBoardData board", nullptr, nullptr, nullptr,
     [](Services& s, const std::string& v) {
       uvo::types::vector_t<u16string_t> keys;
       return s.board->DeleteBoardData(Wide(v), {}, keys);
     }},
};

// Holds a session and the services taken from it, so that a test can run the whole table against
// one client and one server log.
class PathValues : public ClientFixture {
 protected:
  void SetUp() override {
    // The base set-up and Construct() come first, because the client is used right after them.
    // ASSERT stops the set-up at the first service that cannot be had, before a test would call
    // through a null pointer.
    ClientFixture::SetUp();
    Construct();
    ASSERT_EQ(client->CreateCookieSession(string_t("sid=1"), session.put()), uvo::sOk);
    ASSERT_EQ(session->GetAccountService(services_.account.put()), uvo::sOk);
    ASSERT_EQ(session->GetBoardService(services_.board.put()), uvo::sOk);
    ASSERT_EQ(session->GetInventoryService(services_.inventory.put()), uvo::sOk);
    ASSERT_EQ(session->GetNsxService(services_.nsx.put()), uvo::sOk);
    ASSERT_EQ(session->GetTagsService(services_.tags.put()), uvo::sOk);
  }

  void TearDown() override {
    // The services are released before the session that handed them out, and both before the
    // members of the base fixture are destroyed.
    services_ = Services{};
    session.reset();
  }

  uvo::iface_ptr_t<IQuorClientSession> session;
  Services services_;
};

// Runs each operation with each of the values and compares what the server received with what a
// plain value would give.
TEST_F(PathValues, EveryCallersValueStaysItsOwnSegmentOrQueryValue) {
  for (const Operation& operation : kOperations) {
    for (const char* value : kValues) {
      SCOPED_TRACE(std::string(operation.name) + " with \"" + value + "\"");
      server.ClearRequests();
      const uvo::result_t result = operation.call(services_, value);
      const std::vector<quor_server::LoggedRequest> requests = server.Requests();
      // Rows without a path must leave the loop here. The checks below turn path and query into
      // strings, which a null pointer does not allow.
      if (operation.path == nullptr) {
        EXPECT_EQ(result, uvo::eInvalidArgument);
        EXPECT_TRUE(requests.empty());
        continue;
      }
      // Nothing answers these paths: the test server says 404.
      EXPECT_EQ(result, uvo::eNotFound);
      // ASSERT is needed because the next lines read requests[0], which an empty log does not
      // have.
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].method, operation.method);
      EXPECT_TRUE(SameParts(requests[0].path, operation.path, '/', value));
      EXPECT_TRUE(SameParts(requests[0].query, operation.query, '&', value));
    }
  }
}

// An empty value would leave its segment empty, so that the path names the collection above it
// (a login's account, the list of all accounts): every operation refuses it before sending.
TEST_F(PathValues, AnEmptyValueForASegmentIsRefusedBeforeSending) {
  for (const Operation& operation : kOperations) {
    // Rows whose value goes into the query only, such as GetInventory, are skipped, so this test
    // says nothing about an empty query value. The board rows have no path and are kept, since a
    // board's name must not be empty either. The null check comes first because a string_view
    // cannot be built from a null pointer.
    if (operation.path != nullptr && std::string_view(operation.path).find(kValue) == std::string_view::npos) continue;
    SCOPED_TRACE(operation.name);
    server.ClearRequests();
    EXPECT_EQ(operation.call(services_, ""), uvo::eInvalidArgument);
    EXPECT_TRUE(server.Requests().empty());
  }
}

}  // namespace
}  // namespace quor_service::test
