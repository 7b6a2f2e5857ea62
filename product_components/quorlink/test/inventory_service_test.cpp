// The inventory service through a fake session to the test server, whose request log is the oracle.

#include "quor_inventory_service_impl.h"

#include "empty_answer_parser.h"
#include "fake_session.h"
#include "test_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quor_service::services {
namespace {

using test::ServiceBench;
using test::Text;

// Drives the inventory service against canned HTTP answers and checks four things: the result
// code, the caller's output arguments, the request that reached the server and the trace lines. A
// test sets answers on the bench by path, calls the service, then reads the outputs and logs; a
// path with no answer gives 404, which comes back as eNotFound. Within a test the request log and
// the tracer gather entries across calls, so they are cleared wherever a check must concern one
// call alone. The XML constants serve as answers in several tests, and their values differ from
// the starting values the tests put in the outputs, so a read can be told from an untouched field.
constexpr const char* kInfrastructures = "/api/1.0/virtualization/infrastructures";
// Serves alone as a single-record answer and, wrapped in an infrastructures element, as a list
// entry. It carries no password, which SingleRecordReads relies on to show that a missing field
// stays as it was, and its period of 60 differs from the record's default of 300.
constexpr const char* kOneInfrastructure =
    "<infrastructure id=\"i1\" type=\"vcenter\"><address>vc.example</address><username>admin</username>"
    "<name>VC</name><updatePeriodSeconds>60</updatePeriodSeconds></infrastructure>";
// The list sizes are 2, 1 and 1, and each id is different, so an object landing in the wrong list
// shows. Version 7 differs from the versions the tests pass in (0, 3, 9 and 42). The object v1 has
// neither a parent nor properties and must still be read.
constexpr const char* kInventory =
    "<inventoryUpdate version=\"7\">"
    "<addObjects><object type=\"Host\" id=\"h1\" parentId=\"c1\"><property name=\"Name\">esx</property></object>"
    "<object type=\"VirtualMachine\" id=\"v1\"/></addObjects>"
    "<modifyObjects><object type=\"Cluster\" id=\"c1\"/></modifyObjects>"
    "<removeObjects><object type=\"Folder\" id=\"f1\"/></removeObjects>"
    "</inventoryUpdate>";
// The root is an object element, and the address and both counts come as named properties. The
// counts 16 and 2 differ, so swapping the two fields would be noticed.
constexpr const char* kHost =
    "<object id=\"h1\"><property name=\"Address\">10.0.0.5</property>"
    "<property name=\"NumberOfCores\">16</property><property name=\"NumberOfProcessors\">2</property></object>";

// The smallest record that AddInfrastructureItem accepts, plus a password: type, address and
// username must not be empty. The id stays empty, so a later non-empty id can only have come from
// an answer.
InfrastructureItem NewItem() {
  InfrastructureItem item;
  item.type = u"vcenter";
  item.address = u"vc.example";
  item.username = u"admin";
  item.password = u"pw";
  return item;
}

using InventoryServiceTest = test::ServiceTest<IQuorInventoryService, CreateInventoryService>;

// The table holds lambdas rather than results, because each call must run after its own log
// clearing. They capture the locals above by reference, so rows share the lists, the version, the
// item and the host.
TEST_F(InventoryServiceTest, EachCallsMethodPathQueryAndBody) {
  IQuorInventoryService::InventoryList added, modified, removed;
  std::int32_t version = 0;
  InfrastructureItem item;
  HostInfo host;
  const struct {
    const char* name;
    std::function<uvo::result_t()> call;
    const char* method;
    const char* path;
    const char* query;
    const char* body;
  } cases[] = {
      {"list", [&] { uvo::types::vector_t<InfrastructureItem> l; return service->GetInfrastructuresList(l); }, "GET",
       kInfrastructures, "", ""},
      {"find", [&] { return service->FindInfrastructureByUUID(u"4c4c-44", item); }, "GET", kInfrastructures,
       "rnhuuid=4c4c-44", ""},
      {"add",
       [&] {
         // A local record per call, since the service can write the answer into the record it is
         // given. Here the 404 leaves nothing to read. The name hides the outer list of the same
         // name.
         InfrastructureItem added = NewItem();
         return service->AddInfrastructureItem(added);
       },
       "POST", kInfrastructures, "",
       "<infrastructure type=\"vcenter\" ><address>vc.example</address><username>admin</username>"
       "<password>pw</password></infrastructure>"},
      {"remove", [&] { return service->RemoveInfrastructureItem(u"i1"); }, "DELETE", kInfrastructures, "id=i1", ""},
      {"inventory", [&] { return service->GetInventory(u"i1", added, modified, removed, version); }, "GET",
       "/api/1.0/virtualization/inventory", "id=i1", ""},
      {"updates",
       [&] {
         // The version is both input and output: it goes into the query and a successful read
         // overwrites it. It is set inside the lambda because the rows share one variable. A
         // negative number is sent as it stands, giving version=-5.
         version = -5;
         return service->GetInventoryUpdates(u"i1", version, added, modified, removed);
       },
       "GET", "/api/1.0/virtualization/updates", "id=i1&version=-5", ""},
      {"updates 0",
       [&] {
         // Zero is sent as version=0 and not left out as if no version had been given.
         version = 0;
         return service->GetInventoryUpdates(u"i1", version, added, modified, removed);
       },
       "GET", "/api/1.0/virtualization/updates", "id=i1&version=0", ""},
      {"host", [&] { return service->GetVirtualMachineHostInfo(u"i1", u"vm-9", host); }, "GET",
       "/api/1.0/virtualization/infrastructures/i1/hosts", "machine=vm-9", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the second row would find two requests in the log and the check for a single
    // one would fail.
    bench.server.ClearRequests();
    // Nothing is answered: every path gets 404.
    EXPECT_EQ(c.call(), uvo::eNotFound);
    ExpectOnlyRequest(c.method, c.path, c.query, c.body);
  }
}

// Caller values cannot split a query or a path: they arrive percent-encoded.
TEST_F(InventoryServiceTest, CallerValuesArePercentEncoded) {
  InfrastructureItem item;
  EXPECT_EQ(service->FindInfrastructureByUUID(u"a&b c=d", item), uvo::eNotFound);
  // The ampersand becomes %26, the space %20 and not a plus sign, and the equals sign %3D, so the
  // whole value remains one rnhuuid parameter.
  EXPECT_EQ(OnlyRequest().query, "rnhuuid=a%26b%20c%3Dd");
  bench.server.ClearRequests();
  HostInfo host;
  EXPECT_EQ(service->GetVirtualMachineHostInfo(u"x/y?", u"m#1", host), uvo::eNotFound);
  const auto request = OnlyRequest();
  // An infrastructure id is a path segment here, so its slash must become %2F and its question
  // mark %3F. Left raw, "x/y?" would add a segment and start the query before "/hosts".
  EXPECT_EQ(request.path, "/api/1.0/virtualization/infrastructures/x%2Fy%3F/hosts");
  EXPECT_EQ(request.query, "machine=m%231");

  // A value that is no text (a lone surrogate) has no bytes to send.
  bench.server.ClearRequests();
  // 0xD800 is the first half of a surrogate pair and the letter b cannot complete it, so the
  // string has no valid UTF-8 form. The closing 0 ends it, as the parameter is passed as a plain
  // pointer.
  const char16_t lone[] = {u'a', char16_t(0xD800), u'b', 0};
  // Only failure is required, not a particular code. The empty log below shows that the conversion
  // fails before a request goes out.
  EXPECT_TRUE(UVO_FAILED(service->RemoveInfrastructureItem(lone)));
  EXPECT_TRUE(bench.server.Requests().empty());
}

TEST_F(InventoryServiceTest, AddInfrastructureItemEscapesTheBodyAndKeepsThePasswordOutOfTraces) {
  // The 201 counts as success without a body being read, so this answer needs no body.
  bench.Answer(kInfrastructures, 201);
  InfrastructureItem item = NewItem();
  // The type is written as an attribute, where a quote would end the value; it must arrive as
  // &quot;.
  item.type = u"v\"c";
  // In element text the ampersand turns into &amp; while the backslash of a domain name passes
  // through unchanged.
  item.username = u"DOM\\a&b";
  // Written raw, this password would close its own element and open another one. Its markup also
  // makes the escaped and the raw form differ, so the trace can be searched for both.
  item.password = u"x</password><y>";
  EXPECT_EQ(service->AddInfrastructureItem(item), uvo::sOk);
  EXPECT_EQ(OnlyRequest().body,
            "<infrastructure type=\"v&quot;c\" ><address>vc.example</address><username>DOM\\a&amp;b</username>"
            "<password>x&lt;/password&gt;&lt;y&gt;</password></infrastructure>");
  // Proves that the call was traced at all; otherwise the two absence checks below would also pass
  // on an empty trace.
  EXPECT_TRUE(bench.services.Traced("quor_is\tquor_service::services::QuorInventoryServiceImpl::AddInfrastructureItem"));
  // The first search is for the escaped form, as it stands in the request body, the second for the
  // raw form, as it stands in the caller's record.
  EXPECT_FALSE(bench.services.Traced("password&gt;"));
  EXPECT_FALSE(bench.services.Traced("x</password>"));

  // An empty password is a valid one.
  bench.server.ClearRequests();
  item = NewItem();
  // Password is the one field of the four set by NewItem that may be empty; the element is still
  // written, with nothing inside, instead of being dropped.
  item.password.clear();
  EXPECT_EQ(service->AddInfrastructureItem(item), uvo::sOk);
  EXPECT_NE(OnlyRequest().body.find("<password></password>"), std::string::npos);
}

TEST_F(InventoryServiceTest, ArgumentChecksSendNothing) {
  IQuorInventoryService::InventoryList added, modified, removed;
  // Passed to both inventory calls and compared at the end: a refused call must not touch the
  // caller's version.
  std::int32_t version = 3;
  HostInfo host;
  const struct {
    // The method name and message as they follow the class name in the trace line; it also labels
    // the row when a check fails.
    const char* trace;
    std::function<uvo::result_t()> call;
  } cases[] = {
      {"FindInfrastructureByUUID invalid empty uuid",
       [&] {
         InfrastructureItem item;
         return service->FindInfrastructureByUUID(u"", item);
       }},
      {"AddInfrastructureItem invalid empty values",
       [&] {
         // This row and the next two clear one required field each and leave the others filled, so
         // each field's own check has to refuse the record.
         InfrastructureItem item = NewItem();
         item.type.clear();
         return service->AddInfrastructureItem(item);
       }},
      {"AddInfrastructureItem invalid empty values",
       [&] {
         InfrastructureItem item = NewItem();
         item.address.clear();
         return service->AddInfrastructureItem(item);
       }},
      {"AddInfrastructureItem invalid empty values",
       [&] {
         InfrastructureItem item = NewItem();
         item.username.clear();
         return service->AddInfrastructureItem(item);
       }},
      {"RemoveInfrastructureItem invalid empty id", [&] { return service->RemoveInfrastructureItem(u""); }},
      {"GetInventory invalid empty id",
       [&] { return service->GetInventory(u"", added, modified, removed, version); }},
      {"GetInventoryUpdates invalid empty id",
       [&] { return service->GetInventoryUpdates(u"", version, added, modified, removed); }},
      {"GetVirtualMachineHostInfo invalid virtual machine id",
       [&] { return service->GetVirtualMachineHostInfo(u"i1", u"", host); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    // Needed because rows repeat the same text: the three AddInfrastructureItem rows expect one
    // message, and an old line would satisfy a later row.
    bench.services.tracer.Clear();
    EXPECT_EQ(c.call(), uvo::eInvalidArgument);
    EXPECT_TRUE(bench.services.Traced(std::string("quor_is\tquor_service::services::QuorInventoryServiceImpl::") + c.trace));
  }
  // Both ids empty: only the first check speaks.
  bench.services.tracer.Clear();
  EXPECT_EQ(service->GetVirtualMachineHostInfo(u"", u"", host), uvo::eInvalidArgument);
  EXPECT_TRUE(bench.services.Traced(" invalid infrastructure id"));
  EXPECT_FALSE(bench.services.Traced(" invalid virtual machine id"));
  // The log is not cleared in this test, so one look at the end covers the table rows and the call
  // with two empty ids.
  EXPECT_TRUE(bench.server.Requests().empty());
  EXPECT_EQ(version, 3);
}

// Every reading call: 201 succeeds with the outputs as passed; the other statuses give their codes
// before any body is read.
TEST_F(InventoryServiceTest, StatusTableOfTheReadingCalls) {
  for (const auto& s : test::kStatusRule) {
    // 200 has a body to read: the answers' own tests take it.
    if (s.status == 200) continue;
    SCOPED_TRACE(s.status);
    // A complete, well-formed answer goes with each status, so if a body were read after all, its
    // values would show up in the outputs below.
    bench.Answer(kInfrastructures, s.status, std::string("<infrastructures>") + kOneInfrastructure + "</infrastructures>");
    bench.Answer("/api/1.0/virtualization/inventory", s.status, kInventory);
    bench.Answer("/api/1.0/virtualization/updates", s.status, kInventory);
    bench.Answer("/api/1.0/virtualization/infrastructures/i1/hosts", s.status, kHost);

    // Starts with one default element: a size still at 1 rules out an append, and the empty id
    // rules out overwriting it.
    uvo::types::vector_t<InfrastructureItem> list(1);
    EXPECT_EQ(service->GetInfrastructuresList(list), s.result);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].id.empty());

    // The list and the single-record calls use the same path, so the answer is replaced: these
    // calls expect a lone infrastructure as the root, not the wrapping element.
    bench.Answer(kInfrastructures, s.status, kOneInfrastructure);
    InfrastructureItem found;
    found.name = u"kept";
    EXPECT_EQ(service->FindInfrastructureByUUID(u"u", found), s.result);
    EXPECT_EQ(Text(found.name), u"kept");
    EXPECT_TRUE(found.id.empty());

    InfrastructureItem added = NewItem();
    EXPECT_EQ(service->AddInfrastructureItem(added), s.result);
    EXPECT_TRUE(added.id.empty());

    IQuorInventoryService::InventoryList a, m, r;
    // One version runs through both inventory calls and is checked after the second. A body read
    // by either would have turned 42 into 7 and filled the lists.
    std::int32_t version = 42;
    EXPECT_EQ(service->GetInventory(u"i1", a, m, r, version), s.result);
    EXPECT_EQ(service->GetInventoryUpdates(u"i1", version, a, m, r), s.result);
    EXPECT_EQ(version, 42);
    EXPECT_TRUE(a.empty() && m.empty() && r.empty());

    HostInfo host;
    host.address = u"kept";
    EXPECT_EQ(service->GetVirtualMachineHostInfo(u"i1", u"vm", host), s.result);
    EXPECT_EQ(Text(host.address), u"kept");
    EXPECT_TRUE(host.id.empty());
  }
}

TEST_F(InventoryServiceTest, RemoveInfrastructureItemJudgesTheStatusOnly) {
  const test::StatusCase cases[] = {
      {200, uvo::sOk},           {201, uvo::sOk},       {205, uvo::eProhibited},     {400, uvo::eInvalidArgument},
      {401, uvo::eAccessDenied}, {404, uvo::eNotFound}, {405, uvo::eNotImplemented}, {409, uvo::eAlreadyExists},
      {503, uvo::eUnspecified}};
  for (const auto& c : cases) {
    // The body is broken XML on purpose. Statuses 200 and 201 still give sOk, which shows that a
    // removal does not depend on parsing its answer.
    bench.Answer(kInfrastructures, c.status, "<not-xml");
    // The trace is compared both ways, present on refusal and absent on success, so lines of an
    // earlier status must be gone.
    bench.services.tracer.Clear();
    EXPECT_EQ(service->RemoveInfrastructureItem(u"i1"), c.result) << c.status;
    // A refused status is traced as the failure it is.
    EXPECT_EQ(bench.services.Traced("CheckResultFailedException"), c.result != uvo::sOk) << c.status;
  }
}

TEST_F(InventoryServiceTest, GetInfrastructuresListAppendsEachInfrastructure) {
  bench.Answer(kInfrastructures, 200,
               std::string("<infrastructures>") + kOneInfrastructure +
                   "<infrastructure id=\"i2\" type=\"hyperv\"><address>hv</address></infrastructure></infrastructures>");
  // The list already holds one element. It must stay at index 0 with its id, and the two read from
  // the answer follow at 1 and 2, which makes the size 3.
  uvo::types::vector_t<InfrastructureItem> list(1);
  list[0].id = u"earlier";
  ASSERT_EQ(service->GetInfrastructuresList(list), uvo::sOk);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(Text(list[0].id), u"earlier");
  EXPECT_EQ(Text(list[1].id), u"i1");
  EXPECT_EQ(Text(list[1].address), u"vc.example");
  EXPECT_EQ(Text(list[1].username), u"admin");
  EXPECT_EQ(list[1].updatePeriod, 60);
  EXPECT_EQ(Text(list[2].id), u"i2");
  EXPECT_EQ(Text(list[2].type), u"hyperv");
  // A new element starts from the record's defaults.
  EXPECT_EQ(list[2].updatePeriod, 300);
  EXPECT_TRUE(list[2].username.empty());
}

// The list call wants exactly one root named infrastructures, with case mattering, and an empty
// root is a success. An entry without an id gives eNotFound and is not kept, so the size stays 1.
// In the row with a foreign second child, the first entry was already appended, so the size is 2
// despite the failure.
TEST_F(InventoryServiceTest, GetInfrastructuresListAnswers) {
  const struct {
    const char* body;
    uvo::result_t result;
    std::size_t size;  // the list's size after the call, from one element
  } cases[] = {
      {"<infrastructures/>", uvo::sOk, 1},
      {"<infrastructures></infrastructures>", uvo::sOk, 1},
      {"<infrastructure id=\"i1\" type=\"t\"/>", uvo::eUnexpected, 1},
      {"<Infrastructures/>", uvo::eUnexpected, 1},
      {"<infrastructures/><infrastructures/>", uvo::eInvalidSize, 1},
      // A reader failure keeps what was appended before it.
      {"<infrastructures><infrastructure id=\"i1\" type=\"t\"/><other/></infrastructures>", uvo::eUnexpected, 2},
      {"<infrastructures><infrastructure type=\"t\"/></infrastructures>", uvo::eNotFound, 1},
      {"<infrastructures>", uvo::eUnknownException, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    bench.Answer(kInfrastructures, 200, c.body);
    // A new list for each row, so the size column can count from one element.
    uvo::types::vector_t<InfrastructureItem> list(1);
    EXPECT_EQ(service->GetInfrastructuresList(list), c.result);
    EXPECT_EQ(list.size(), c.size);
  }
}

TEST_F(InventoryServiceTest, SingleRecordReads) {
  const struct {
    const char* body;
    // Searching and registering have a column each, though these rows agree. They part on an
    // answer without elements, which ReadsOfAnAnswerWithoutElements covers.
    uvo::result_t find;
    uvo::result_t add;
    const char* trace;
  } cases[] = {
      {kOneInfrastructure, uvo::sOk, uvo::sOk, nullptr},
      {"<infrastructure id=\"i1\" type=\"t\"/><infrastructure id=\"i2\" type=\"t\"/>", uvo::eMoreThan,
       uvo::eMoreThan, " Too many records returned"},
      {"<nsx/>", uvo::eUnexpected, uvo::eUnexpected, nullptr},
      {"<infrastructure id=\"i1\"/>", uvo::eNotFound, uvo::eNotFound, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    bench.Answer(kInfrastructures, 200, c.body);
    bench.services.tracer.Clear();
    InfrastructureItem found;
    // The search answer has no password element, so this value must survive a successful read.
    found.password = u"kept";
    EXPECT_EQ(service->FindInfrastructureByUUID(u"u", found), c.find);
    InfrastructureItem added = NewItem();
    EXPECT_EQ(service->AddInfrastructureItem(added), c.add);
    if (c.trace != nullptr) {
      // The tracer is cleared once per row, before both calls, so two lines mean one from the
      // search and one from the registration.
      EXPECT_EQ(bench.services.LinesWith(c.trace).size(), 2u);
    }
    if (c.find == uvo::sOk) {
      // Read straight into the caller's record: the fields the answer lacks stay.
      EXPECT_EQ(Text(found.id), u"i1");
      EXPECT_EQ(Text(found.name), u"VC");
      EXPECT_EQ(Text(found.password), u"kept");
      // The registration reads into the record it has just sent: the password from NewItem stays,
      // while the period becomes the 60 of the answer.
      EXPECT_EQ(Text(added.password), u"pw");
      EXPECT_EQ(added.updatePeriod, 60);
    }
  }
}

// An answer without elements: nothing found for a search, an unexpected answer to a registration,
// an invalid one for the inventory.
TEST(InventoryServiceEmptyAnswer, ReadsOfAnAnswerWithoutElements) {
  // Built by hand instead of through the fixture, because the service must be given a session made
  // by CreateEmptyAnswerSession.
  ServiceBench bench;
  uvo::iface_ptr_t<IQuorClientSession> session;
  ASSERT_EQ(test::CreateEmptyAnswerSession(bench, session), uvo::sOk);
  uvo::iface_ptr_t<IQuorInventoryService> service;
  ASSERT_EQ(CreateInventoryService(&bench.services.locator, session.get(), service.put()), uvo::sOk);
  // The server answers 200 with full bodies here, so the failures below come from the session's
  // empty answers and not from a status or from the XML.
  bench.Answer(kInfrastructures, 200, kOneInfrastructure);
  bench.Answer("/api/1.0/virtualization/updates", 200, kInventory);
  bench.Answer("/api/1.0/virtualization/infrastructures/i1/hosts", 200, kHost);

  InfrastructureItem found;
  EXPECT_EQ(service->FindInfrastructureByUUID(u"u", found), uvo::eNotFound);
  InfrastructureItem added = NewItem();
  EXPECT_EQ(service->AddInfrastructureItem(added), uvo::eUnexpected);
  // One line comes from the search and one from the registration: both trace the same message
  // although their result codes differ.
  EXPECT_EQ(bench.services.LinesWith(" No records returned").size(), 2u);
  uvo::types::vector_t<InfrastructureItem> list;
  // The same code as for two roots: the list call needs exactly one, so none is also a wrong size.
  EXPECT_EQ(service->GetInfrastructuresList(list), uvo::eInvalidSize);
  IQuorInventoryService::InventoryList a, m, r;
  std::int32_t version = 9;
  EXPECT_EQ(service->GetInventoryUpdates(u"i1", version, a, m, r), uvo::eInvalidArgument);
  EXPECT_EQ(version, 9);
  HostInfo host;
  EXPECT_EQ(service->GetVirtualMachineHostInfo(u"i1", u"vm", host), uvo::eInvalidArgument);
  // The service goes first, then the session it was created with, while the bench they were built
  // on still exists.
  service.reset();
  session.reset();
}

TEST_F(InventoryServiceTest, InventoryReadsFillTheVersionAndTheThreeLists) {
  bench.Answer("/api/1.0/virtualization/inventory", 200, kInventory);
  bench.Answer("/api/1.0/virtualization/updates", 200, kInventory);
  // One element is there beforehand, so the two added objects land at 1 and 2 and the size becomes
  // 3: the reader appends and does not clear the list.
  IQuorInventoryService::InventoryList added(1), modified, removed;
  std::int32_t version = 0;
  ASSERT_EQ(service->GetInventory(u"i1", added, modified, removed, version), uvo::sOk);
  EXPECT_EQ(version, 7);
  ASSERT_EQ(added.size(), 3u);
  EXPECT_EQ(Text(added[1].id), u"h1");
  EXPECT_EQ(Text(added[1].parent), u"c1");
  EXPECT_EQ(Text(added[1].name), u"esx");
  EXPECT_EQ(Text(added[2].id), u"v1");
  ASSERT_EQ(modified.size(), 1u);
  EXPECT_EQ(Text(modified[0].id), u"c1");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(Text(removed[0].id), u"f1");

  IQuorInventoryService::InventoryList a, m, r;
  // The 3 goes out as the version the caller has; after the call the same variable holds 7, the
  // version of the answer.
  version = 3;
  ASSERT_EQ(service->GetInventoryUpdates(u"i1", version, a, m, r), uvo::sOk);
  EXPECT_EQ(version, 7);
  EXPECT_EQ(a.size(), 2u);
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(r.size(), 1u);
}

// Three ways the root can be wrong, each with its own code: another name gives eUnexpected, a
// missing version eNotFound, and a version that is no number eInvalidArgument.
TEST_F(InventoryServiceTest, InventoryAnswersTheReaderRefuses) {
  const struct {
    const char* body;
    uvo::result_t result;
  } cases[] = {
      {"<inventory version=\"1\"/>", uvo::eUnexpected},
      {"<inventoryUpdate/>", uvo::eNotFound},
      {"<inventoryUpdate version=\"x\"/>", uvo::eInvalidArgument},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    bench.Answer("/api/1.0/virtualization/updates", 200, c.body);
    IQuorInventoryService::InventoryList a, m, r;
    std::int32_t version = 9;
    EXPECT_EQ(service->GetInventoryUpdates(u"i1", version, a, m, r), c.result);
  }
}

TEST_F(InventoryServiceTest, GetVirtualMachineHostInfoReadsTheHost) {
  bench.Answer("/api/1.0/virtualization/infrastructures/i1/hosts", 200, kHost);
  HostInfo host;
  ASSERT_EQ(service->GetVirtualMachineHostInfo(u"i1", u"vm", host), uvo::sOk);
  EXPECT_EQ(Text(host.id), u"h1");
  EXPECT_EQ(Text(host.address), u"10.0.0.5");
  EXPECT_EQ(host.numberOfCores, 16);
  EXPECT_EQ(host.numberOfProcessors, 2);
  // The trace line names both ids as the caller passed them, in readable form.
  EXPECT_TRUE(bench.services.Traced("quor_is\tquor_service::services::QuorInventoryServiceImpl::GetVirtualMachineHostInfo"
                                    " infrastructureId=i1 virtualMachineUuid=vm"));

  // A matching id is not enough: the root must be an object element, so a host element is refused.
  bench.Answer("/api/1.0/virtualization/infrastructures/i1/hosts", 200, "<host id=\"h1\"/>");
  EXPECT_EQ(service->GetVirtualMachineHostInfo(u"i1", u"vm", host), uvo::eUnexpected);
}

TEST_F(InventoryServiceTest, InterfacesAndASessionThatWent) {
  uvo::iface_ptr_t<IQuorClientService> common;
  // Interface id 0 yields a pointer usable as the common client service. Asking that one for the
  // inventory interface must lead back to the very pointer the test began with.
  ASSERT_EQ(service->QueryInterface(0, common.put_void()), uvo::sOk);
  uvo::iface_ptr_t<IQuorInventoryService> again;
  ASSERT_EQ(common->QueryInterface(IQuorInventoryService::Iid, again.put_void()), uvo::sOk);
  EXPECT_EQ(again.get(), service.get());
  void* other = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(service->QueryInterface(IQuorNsxService::Iid, &other), uvo::eNoInterface);

  // The session now fails on sending, and the service hands that code on unchanged.
  bench.Fake().sendFailure = uvo::eAccessDenied;
  uvo::types::vector_t<InfrastructureItem> list;
  EXPECT_EQ(service->GetInfrastructuresList(list), uvo::eAccessDenied);

  uvo::iface_ptr_t<IQuorServiceSessionLink> link;
  ASSERT_EQ(service->QueryInterface(IQuorServiceSessionLink::Iid, link.put_void()), uvo::sOk);
  // The service is told to let go of its session before the session is released. Later calls then
  // give eUnspecified and not the eAccessDenied still set above, which shows that they no longer
  // reach the session.
  link->DetachSession();
  bench.session.reset();
  EXPECT_EQ(service->RemoveInfrastructureItem(u"i1"), uvo::eUnspecified);
  EXPECT_EQ(service->GetInfrastructuresList(list), uvo::eUnspecified);
  // Covers the failed send as well as both calls after the detach: none of the three left a
  // request on the server.
  EXPECT_TRUE(bench.server.Requests().empty());
}

}  // namespace
}  // namespace quor_service::services
