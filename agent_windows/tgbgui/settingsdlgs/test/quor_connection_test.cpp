// The integration-server connection sink over doubles of the client's services: the address rule,
// the certificate trust kept in the registry, the credentials questions and the progress dialog.
#include <settingsdlgs/quor_connection.h>

#include <agent/stand_in_object.h>
#include <ui_common/profile.h>

#include <pal/cryptui.h>
#include <pal/lsa.h>
#include <pal/registry.h>
#include <pal/scoped_environment.h>
#include <pal/test_hooks.h>
#include <component/uvo/text/base64.h>
#include <gui_runtime/loader_tracer.h>
#include <quor_server/server.h>
#include <selvane/crypto.h>

#include "gui_stub_double.h"
#include "support/fake_timer.h"
#include "remote_agent_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace quor_service;
using namespace quor_service::security;
using agent::StandInObject;

// With its top bit set the value counts as a failure, and it is distinct from the eNotImplemented
// that unused methods of the doubles return. It stands for a refused domain user and for a wrong
// administrator password alike.
constexpr uvo::result_t kAccessDenied = static_cast<uvo::result_t>(0x80000045u);
// The decoder double reports this fingerprint for whatever certificate it is given, so in these
// tests trust is looked up under one single registry key.
const std::vector<std::uint8_t> kFingerprint(20, 0xAB);
const std::vector<std::uint8_t> kDer = {0x30, 0x82, 0x01, 0x0A};

uvo::types::byte_vector_t Bytes(const std::vector<std::uint8_t>& bytes) {
  return uvo::types::byte_vector_t(bytes.data(), bytes.data() + bytes.size());
}
std::string Utf8Of(const uvo::types::string_t& text) { return std::string(text.c_str(), text.size()); }

// The server as the client's services show it: its chain, the validator's findings, the accounts.
struct Server {
  // The leaf comes first and the root last. The two differ so that a test can tell which entry was
  // stored: the expected one is chain.back(), the root.
  std::vector<std::vector<std::uint8_t>> chain = {{'l', 'e', 'a', 'f'}, {'r', 'o', 'o', 't'}};
  // What Validate returns, independent of the problems it lists. 0 with an empty list asks the
  // user nothing, while 1 raises the trust question even when the list is empty.
  uvo::result_t validation = 0;
  std::vector<std::uint8_t> problems;
  // Read only by the account service of the domain session. The administrator's session answers
  // whatever this says.
  bool domainAllowed = true;
  std::string adminPassword = "secret";
  std::u16string agentLogin = u"agent-7";
  std::u16string agentPassword = u"pw";
  // What reached it.
  int receivedChains = 0;
  int domainSessions = 0;
  // Every attempt is recorded, refused ones included, so the size tells whether a typed password
  // reached the server at all.
  std::vector<std::pair<std::string, std::string>> logins;
  std::vector<QuorClientSettings> constructed;
};

// One class serves both sessions. The domain flag decides whether server.domainAllowed applies,
// which lets a domain user be refused while the administrator's session still gets the account.
struct AccountService final : StandInObject<IQuorAccountService> {
  AccountService(Server& server, bool domain) : server(server), domain(domain) {}
  uvo::result_t CheckCredentials(const uvo::types::string_t&, const uvo::types::string_t&) override { return 0; }
  uvo::result_t GetAccountInfo(const uvo::types::string_t& login, QuorAccountInfo& info) override {
    if (domain && !server.domainAllowed) return kAccessDenied;
    // The account is asked for as "agent" but answered as "agent-7". A setting that holds
    // "agent-7" therefore came from the reply and not from the name in the request.
    EXPECT_EQ(Utf8Of(login), "agent");
    info.login = uvo::types::u16string_t(server.agentLogin.data(), server.agentLogin.size());
    info.password = uvo::types::u16string_t(server.agentPassword.data(), server.agentPassword.size());
    return 0;
  }
  Server& server;
  bool domain;
};

struct Session final : StandInObject<IQuorClientSession> {
  Session(Server& server, bool domain) : service(server, domain) {}
  uvo::result_t GetCurrentUser(uvo::types::string_t&) override { return uvo::eNotImplemented; }
  uvo::result_t GetClient(IQuorClient**) override { return uvo::eNotImplemented; }
  uvo::result_t GetSessionId(uvo::types::string_t&) override { return uvo::eNotImplemented; }
  uvo::result_t GetExpirationDate(std::uint64_t&) override { return uvo::eNotImplemented; }
  uvo::result_t GetGeneratedCertificate(QuorGeneratedCertificateInfo&) override { return uvo::eNotImplemented; }
  uvo::result_t GetBoardService(IQuorBoardService**) override { return uvo::eNotImplemented; }
  uvo::result_t GetAccountService(IQuorAccountService** out) override {
    // The caller receives a reference of its own to give back. The service is a member of the
    // session, so the session must outlive whoever uses the pointer.
    service.AddRef();
    *out = &service;
    return 0;
  }
  uvo::result_t GetInventoryService(IQuorInventoryService**) override { return uvo::eNotImplemented; }
  uvo::result_t GetTagsService(IQuorTagsService**) override { return uvo::eNotImplemented; }
  uvo::result_t GetNsxService(IQuorNsxService**) override { return uvo::eNotImplemented; }
  uvo::result_t GetTenantsReportService(tenants::IQuorReportService**) override { return uvo::eNotImplemented; }
  AccountService service;
};

// Holds both sessions from the start and hands out the same two objects each time. What a test
// inspects afterwards is not in them but in the Server they all refer to.
struct Client final : StandInObject<IQuorClient> {
  explicit Client(Server& server) : server(server), domain(server, true), admin(server, false) {}
  uvo::result_t QueryInterface(uvo::iid_t iid, void** out) override {
    // The construct interface lives in a separate member and is not a base of this class, so the
    // inherited lookup cannot find it and it needs a branch here.
    if (iid == IQuorClientConstruct::Iid) {
      construct.AddRef();
      *out = static_cast<IQuorClientConstruct*>(&construct);
      return 0;
    }
    return StandInObject<IQuorClient>::QueryInterface(iid, out);
  }
  uvo::result_t GetServiceInfo(QuorServiceInfo&) override { return uvo::eNotImplemented; }
  uvo::result_t CreateSession(const uvo::types::string_t& login, const uvo::types::string_t& password,
                              IQuorClientSession** out) override {
    // Recorded before the password is compared: "wrong" leaves one entry and is then refused,
    // whereas a cancelled question leaves none.
    server.logins.emplace_back(Utf8Of(login), Utf8Of(password));
    if (Utf8Of(password) != server.adminPassword) return kAccessDenied;
    admin.AddRef();
    *out = &admin;
    return 0;
  }
  // Opening a domain session succeeds for everyone, and a user without the right is turned away
  // only later, in GetAccountInfo. A refused domain user thus still counts in domainSessions.
  uvo::result_t CreateDomainSession(IQuorClientSession** out) override {
    ++server.domainSessions;
    domain.AddRef();
    *out = &domain;
    return 0;
  }
  uvo::result_t CreateCookieSession(const uvo::types::string_t&, IQuorClientSession**) override {
    return uvo::eNotImplemented;
  }
  struct ConstructDouble final : StandInObject<IQuorClientConstruct> {
    explicit ConstructDouble(Server& server) : server(server) {}
    uvo::result_t Construct(const QuorClientSettings* settings) override {
      // A copy is kept because the pointer belongs to the caller, and the tests look at the values
      // after the check has returned.
      server.constructed.push_back(*settings);
      return 0;
    }
    Server& server;
  };
  Server& server;
  Session domain;
  Session admin;
  // Here server names the member reference, not the constructor's parameter. It is declared above
  // and therefore already bound when this initializer runs; moving it below would break that.
  ConstructDouble construct{server};
};

// Gives out one and the same client on each call, so the calls of several runs add up in the one
// Server.
struct ClientFactory final : StandInObject<IQuorClientFactory> {
  explicit ClientFactory(Server& server) : client(server) {}
  uvo::result_t CreateClient(IQuorClient** out) override {
    client.AddRef();
    *out = &client;
    return 0;
  }
  Client client;
};

struct Receiver final : StandInObject<IQuorCertificateReceiver> {
  explicit Receiver(Server& server) : server(server) {}
  uvo::result_t GetCertificateChain(const uvo::types::u16string_t&, std::uint16_t, QuorCertificateChain& chain) override {
    // Counts contacts. Address and port are ignored, so a count of 0 shows that the check stopped
    // before asking for a chain, and an unchanged count that a second apply did not ask again.
    ++server.receivedChains;
    for (const auto& entry : server.chain) chain.push_back(QuorCertificateData{Bytes(entry)});
    return 0;
  }
  Server& server;
};

struct Validator final : StandInObject<IQuorCertificateValidator> {
  explicit Validator(Server& server) : server(server) {}
  uvo::result_t Validate(const uvo::types::u16string_t&, const QuorCertificateChain&, ValidationResults& results) override {
    // The problems are listed whatever the return value is, so a test can combine result 0 with
    // problems or result 1 with none.
    for (const std::uint8_t problem : server.problems) results.push_back(static_cast<certificate_validate_result::Enum>(problem));
    return server.validation;
  }
  Server& server;
};

// Answers with the same two fields for any input: the certificate bytes passed in are not looked
// at. Field 9 carries the fingerprint and field 10 the encoded certificate.
struct Decoder final : StandInObject<IQuorCertificateDecoder> {
  uvo::result_t Decode(const uvo::types::byte_vector_t&, QuorCertificateFields& fields) override {
    QuorCertificateField fingerprint;
    fingerprint.fieldId = 9;
    // The string holds the 20 raw bytes, not hexadecimal text. The length is passed along because
    // the bytes are not a terminated string.
    fingerprint.fieldValue.SetString(uvo::types::string_t(reinterpret_cast<const char*>(kFingerprint.data()), kFingerprint.size()));
    fields.push_back(std::move(fingerprint));
    QuorCertificateField der;
    der.fieldId = 10;
    der.fieldValue.SetByteVector(Bytes(kDer));
    fields.push_back(std::move(der));
    return 0;
  }
};

// "Encrypts" by turning every byte around.
struct Crypto final : StandInObject<encryption::ICrypto> {
  uvo::result_t Encrypt(const uvo::types::byte_vector_t& input, uvo::types::byte_vector_t& output) override {
    // Copying first gives the output its size, and the loop then inverts in place. For example
    // "pw", bytes 0x70 0x77, becomes 0x8F 0x88, so a password stored without encryption would not
    // match.
    output = input;
    for (auto& byte : output) byte = static_cast<std::uint8_t>(~byte);
    return 0;
  }
  uvo::result_t Decrypt(const uvo::types::byte_vector_t&, uvo::types::byte_vector_t&) override { return uvo::eNotImplemented; }
};
struct CryptoFactory final : StandInObject<encryption::ICryptoFactory> {
  // The arguments are ignored, so these tests say nothing about which algorithm or keys the
  // connection passes.
  uvo::result_t CreateCrypto(const uvo::types::string_t&, const uvo::types::byte_vector_t&,
                             const uvo::types::byte_vector_t&, encryption::ICrypto** out) override {
    crypto.AddRef();
    *out = &crypto;
    return 0;
  }
  Crypto crypto;
};

// The value expected from the Crypto double, worked out separately from it. The inner cast keeps a
// negative char from being widened with its sign, and the outer one cuts the int that ~ yields
// back to a byte.
std::vector<std::uint8_t> Flipped(const std::string& text) {
  std::vector<std::uint8_t> out;
  for (const char c : text) out.push_back(static_cast<std::uint8_t>(~static_cast<std::uint8_t>(c)));
  return out;
}

// Brings the byte containers of the services and of the settings to one type, so that they can be
// compared with each other and printed by a failing check.
template <class Vector>
std::vector<std::uint8_t> Of(const Vector& vector) {
  return std::vector<std::uint8_t>(vector.begin(), vector.end());
}

class QuorConnectionTest : public tgbgui::test::RemoteAgentFixture {
 protected:
  // The base comes first because it provides gui_ and the locator used below. The services must be
  // registered before a test runs a check, since the connection looks them up there.
  void SetUp() override {
    RemoteAgentFixture::SetUp();
    plugin::InstallLoaderTracer(&tracer_);
    stub_.root = gui_;
    // Each service is cast to its interface before it is registered, so the pointer stored is the
    // one that belongs to the id beside it.
    locator_.Set(IQuorClientFactory::Iid, static_cast<IQuorClientFactory*>(&factory_));
    locator_.Set(IQuorCertificateReceiver::Iid, static_cast<IQuorCertificateReceiver*>(&receiver_));
    locator_.Set(IQuorCertificateValidator::Iid, static_cast<IQuorCertificateValidator*>(&validator_));
    locator_.Set(IQuorCertificateDecoder::Iid, static_cast<IQuorCertificateDecoder*>(&decoder_));
    locator_.Set(encryption::ICryptoFactory::Iid, static_cast<encryption::ICryptoFactory*>(&crypto_));
    ornwick::test::ClearMessageBoxCalls();
    ornwick::test::ClearItemCalls();
    // Taken and dropped, so that certificate views left by an earlier test are not counted by the
    // one that expects exactly one.
    pal::test::TakeCertificateViews();
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "QuorValidation", "dialog progress\n"));
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "GetQuorAdminPasswordDialog", "dialog password\n"));
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "AskToTrustCertificateDialog", "dialog trust\n"));
    // The item named quorConnection is where Connection() attaches the sink and where tests bind
    // the profile. Renaming it here means renaming it in those lookups too.
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "page", "dialog page\n  group quorConnection\n"));
    settings_.quorAddress.AssignNarrow("quor.example.com");
    // Deliberately wider than 16 bits: 0x10000 + 8443 is 73979, and its low 16 bits are 8443, the
    // port the client is later expected to receive.
    settings_.quorPort = 0x10000 + 8443;
    settings_.connectionMode = 1;
  }
  void TearDown() override {
    // The sink goes before the items, and the base's TearDown runs last, once the settings, items
    // and registrations of this fixture are gone.
    connection_.reset();
    ownedSettings_.reset();
    // Tests that destroy an item themselves must set its pointer to null, or it would be destroyed
    // a second time here.
    if (page_ != nullptr) page_->Destroy();
    if (progressItem_ != nullptr) progressItem_->Destroy();
    ornwick::test::ClearItemCalls();
    ornwick::test::ClearMessageBoxCalls();
    plugin::InstallLoaderTracer(nullptr);
    // The test of the agent's sink has already moved these services away, so Remove has to put up
    // with an id that is no longer registered.
    for (const uvo::iid_t iid : {IQuorClientFactory::Iid, IQuorCertificateReceiver::Iid, IQuorCertificateValidator::Iid,
                                 IQuorCertificateDecoder::Iid, encryption::ICryptoFactory::Iid})
      locator_.Remove(iid);
    RemoteAgentFixture::TearDown();
  }

  // The sink on the page's item, and the progress dialog's sink on an item of its own (the
  // worker's events reach every sink of the tree).
  CQuorConnection& Connection(bool local = true) {
    // Every call replaces the connection and overwrites both item pointers without destroying the
    // old items. A test that calls this in a loop must destroy them and null the pointers before
    // the next pass.
    connection_ = std::make_unique<CQuorConnection>(local);
    page_ = ornwick::test::Build(gui_, "page");
    ornwick::test::FindItem(page_, "quorConnection")->SetSink(connection_.get(), false);
    progressItem_ = ornwick::test::Build(gui_, "QuorValidation");
    progressItem_->SetSink(&progress_, false);
    return *connection_;
  }
  // What the user does in the next question dialog: the result, after typing a password.
  static void Answer(tDWORD result, const char* password = nullptr, bool* wasInDomain = nullptr) {
    // The action is queued before the check starts, because the check opens its question from
    // inside the call and waits there. The lambda keeps the raw pointers, so the password text and
    // the flag must live until the dialog has run.
    ornwick::test::PushModalAction([=](CDialogItem* dialog) {
      auto* const sink = dynamic_cast<CQuorConnection::CGetQuorAdminPasswordDialog*>(dialog->m_pSink);
      // Another kind of dialog gets only the result: the cast gives null and nothing is typed.
      if (sink != nullptr) {
        // The password has to be in the sink before EndDialog, since the check reads it once the
        // dialog has closed.
        if (password != nullptr) sink->Password().AssignNarrow(password);
        if (wasInDomain != nullptr) *wasInDomain = sink->WasInDomain();
      }
      dialog->EndDialog(result);
    });
  }
  // The outcome the worker posted, as the progress dialog shows it: the message's text key.
  std::string ShownMessage() {
    // The outcome is an event waiting for the GUI thread, so without this pump no message box
    // would have been recorded yet. An empty answer means that no message was shown, which is what
    // success looks like.
    ornwick::test::PumpEvents(gui_);
    const auto boxes = ornwick::test::MessageBoxCalls();
    return boxes.empty() ? std::string() : boxes.back().textId;
  }
  // The settings of the integration server's provider made in `profile`, changed, naming the server
  // at `address`; null when they could not be made.
  static product::QuindleRemoteServicesProviderSettings* ProviderSettings(CProfile& profile, const char* address) {
    if (profile.Config.Settings.Create(product::QuindleRemoteServicesProviderSettings::kSerId) < 0) return nullptr;
    auto* const settings = static_cast<product::QuindleRemoteServicesProviderSettings*>(profile.Config.Settings.Get());
    settings->quorAddress.AssignNarrow(address);
    settings->quorPort = 443;
    settings->connectionMode = 1;
    // Needed for any check to happen: an unchanged profile is accepted without contacting the
    // server, and a test of the apply would then pass through without doing anything.
    profile.SetChanged(true);
    return settings;
  }

  pal::test::ScopedRegistryStore store_;
  // Declared before the doubles, which bind references to it in their initializers; being
  // destroyed in reverse order, they also go before it.
  Server server_;
  ClientFactory factory_{server_};
  Receiver receiver_{server_};
  Validator validator_{server_};
  Decoder decoder_;
  CryptoFactory crypto_;
  tgbgui::test::GuiStubDouble stub_;
  tgbgui::test::ScopedGuiStub installed_{stub_};
  std::unique_ptr<CQuorConnection> connection_;
  CQuorConnection::CQuorValidationProgressIndicatorDlg progress_;
  CItemBase* page_ = nullptr;
  CItemBase* progressItem_ = nullptr;
  // Its texts and vectors live on the root heap: gone before the fixture counts the blocks.
  std::unique_ptr<product::QuindleRemoteServicesProviderSettings> ownedSettings_ =
      std::make_unique<product::QuindleRemoteServicesProviderSettings>();
  // Bound once to the object owned above, so it must be declared after its owner and must not be
  // used once TearDown has reset that.
  product::QuindleRemoteServicesProviderSettings& settings_ = *ownedSettings_;
};

TEST_F(QuorConnectionTest, ServerAddresses) {
  struct Case {
    const char* address;
    bool valid;
  };
  // Its 250 letters and the 4 characters of ".com" make the 254 noted here, and the name is
  // expected to be refused.
  const std::string longName = std::string(250, 'a') + ".com";  // 254 characters
  // Refused are loopback names in any letter case, loopback and other IPv6 addresses, a name
  // without a dot, a leading hyphen and an empty text. The last label needs more than one letter:
  // "host.c" fails while "a.bc" passes. Dotted IPv4 addresses outside the loopback range are
  // accepted.
  const Case cases[] = {
      {"localhost", false}, {"LocalHost", false},   {"127.0.0.5", false},    {"::1", false},
      {"fe80::1", false},   {"server", false},      {"-bad.example.com", false}, {"host.c", false},
      {longName.c_str(), false}, {"", false},       {"10.1.2.3", true},      {"a.bc", true},
      {"Quor-1.Example.COM", true}, {"255.255.255.255", true},
  };
  CQuorConnection& connection = Connection();
  for (const Case& c : cases) {
    cWString address;
    address.AssignNarrow(c.address);
    // IsValidQuorAddress answers with a result code and not a bool, so zero or above means valid.
    // The comparison turns it into the truth value of the table.
    EXPECT_EQ(connection.IsValidQuorAddress(address) >= 0, c.valid) << c.address;
  }
}

TEST_F(QuorConnectionTest, AnInvalidAddressEndsWithStatusFiveAndNoConnection) {
  CQuorConnection& connection = Connection();
  settings_.quorAddress.AssignNarrow("localhost");
  EXPECT_LT(connection.ValidateSettingsTask(&settings_, &progress_), 0);
  EXPECT_EQ(ShownMessage(), "ErrQuorConnectionInvAddress");
  // The address is judged before anything is contacted, so not even the certificate chain was
  // asked for.
  EXPECT_EQ(server_.receivedChains, 0);
  EXPECT_FALSE(connection.Validated());
}

TEST_F(QuorConnectionTest, AWorkgroupMachineAsksForTheAdministratorPasswordAndStoresTheAgentAccount) {
  CQuorConnection& connection = Connection();
  ASSERT_FALSE(connection.InDomain());
  // Starts as the opposite of the expected value. Finding false afterwards proves that the
  // question was really shown and reported its flag.
  bool wasInDomain = true;
  Answer(1, "secret", &wasInDomain);
  ASSERT_EQ(connection.ValidateSettingsTask(&settings_, &progress_), 0);
  EXPECT_EQ(ShownMessage(), "");
  EXPECT_FALSE(wasInDomain);
  // Outside a domain the domain session is not even tried; the administrator's login is the first
  // and only one.
  EXPECT_EQ(server_.domainSessions, 0);
  EXPECT_EQ(server_.logins, (std::vector<std::pair<std::string, std::string>>{{"admin", "secret"}}));
  EXPECT_EQ(settings_.quorLogin.ToStdString(), u"agent-7");
  // Two bytes are expected, though the account gives the password as UTF-16, where "pw" takes
  // four. It is therefore converted to narrow text before it is encrypted.
  EXPECT_EQ(Of(settings_.quorPassword), Flipped("pw"));
  // The last entry of the chain is the one kept, and further down the client is expected to be
  // constructed with the same bytes.
  EXPECT_EQ(Of(settings_.quorCertificate), server_.chain.back());
  EXPECT_TRUE(connection.Validated());
  ASSERT_EQ(server_.constructed.size(), 1u);
  const QuorClientSettings& client = server_.constructed[0];
  EXPECT_EQ(std::u16string(client.serviceAddress.c_str(), client.serviceAddress.size()), u"quor.example.com");
  // The setting held 73979; only its low 16 bits reach the client.
  EXPECT_EQ(client.servicePort, 8443);
  EXPECT_EQ(client.connectionTimeOut, 15000);
  EXPECT_EQ(client.requestTimeOut, 15000);
  EXPECT_EQ(Utf8Of(client.userAgent.productName), "Windows");
  EXPECT_EQ(Utf8Of(client.userAgent.componentName), "quorlink");
  EXPECT_EQ(Utf8Of(client.userAgent.buildVersion), "0.0");
  EXPECT_EQ(Of(client.certificate), server_.chain.back());
  // Validated: the next apply contacts nobody.
  EXPECT_EQ(connection.ValidateSettings(&settings_), 0);
  // Still 1 from the first run, so the second call answered from the validated state without
  // fetching a chain.
  EXPECT_EQ(server_.receivedChains, 1);
  connection.ClearValidated();
  EXPECT_FALSE(connection.Validated());
}

// The agent's sink finds the client's services, the chain's and the crypto factory on the agent's
// locator; the plug-in's holds none of them here.
TEST_F(QuorConnectionTest, TheAgentsSinkTakesItsServicesFromTheAgentsLocator) {
  // The same five services that SetUp put on the plug-in's locator. If one were left out of this
  // list, the sink could still find it there and the test would no longer show which locator was
  // used.
  const std::pair<uvo::iid_t, uvo::IObject*> services[] = {
      {IQuorClientFactory::Iid, static_cast<IQuorClientFactory*>(&factory_)},
      {IQuorCertificateReceiver::Iid, static_cast<IQuorCertificateReceiver*>(&receiver_)},
      {IQuorCertificateValidator::Iid, static_cast<IQuorCertificateValidator*>(&validator_)},
      {IQuorCertificateDecoder::Iid, static_cast<IQuorCertificateDecoder*>(&decoder_)},
      {encryption::ICryptoFactory::Iid, static_cast<encryption::ICryptoFactory*>(&crypto_)},
  };
  for (const auto& [iid, service] : services) {
    locator_.Remove(iid);
    agent_.Add(iid, 0, *service);
  }
  uvo::test::FakeTimer timer;  // the sink's timer is always the plug-in's
  locator_.Set(uvo::ITimer::Iid, &timer);
  CQuorConnection& connection = Connection(false);
  EXPECT_FALSE(connection.IsLocal());
  Answer(1, "secret");
  ASSERT_EQ(connection.ValidateSettingsTask(&settings_, &progress_), 0);
  EXPECT_EQ(settings_.quorLogin.ToStdString(), u"agent-7");
  EXPECT_EQ(Of(settings_.quorPassword), Flipped("pw"));
  EXPECT_EQ(Of(settings_.quorCertificate), server_.chain.back());
  // The connection has to go before the timer, which is a local of this test and ends before
  // TearDown would reset the connection.
  connection_.reset();
  locator_.Remove(uvo::ITimer::Iid);
}

TEST_F(QuorConnectionTest, ADomainUserWithoutTheRightIsAskedWithWasInDomain) {
  // Makes the machine count as a domain member for as long as the variable is in scope. It must be
  // set before the connection is made, as the tests without it expect InDomain() to be false.
  pal::test::ScopedEnvironmentVariable domain("PAL_DOMAIN", "CORP");
  server_.domainAllowed = false;
  CQuorConnection& connection = Connection();
  ASSERT_TRUE(connection.InDomain());
  bool wasInDomain = false;
  Answer(1, "secret", &wasInDomain);
  ASSERT_EQ(connection.ValidateSettingsTask(&settings_, &progress_), 0);
  EXPECT_TRUE(wasInDomain);
  // The domain session was tried once and opened, but the account request on it was refused. Only
  // then did the check fall back to the administrator's password, which accounts for the single
  // login below.
  EXPECT_EQ(server_.domainSessions, 1);
  EXPECT_EQ(server_.logins.size(), 1u);
}

TEST_F(QuorConnectionTest, RefusedOrWithdrawnPasswordsEndWithStatusFour) {
  struct Case {
    tDWORD dialogResult;
    const char* typed;
    std::size_t logins;
  };
  // A wrong password reaches the server; a cancelled one never does.
  for (const Case& c : {Case{1, "wrong", 1}, Case{2, "secret", 0}, Case{0, "secret", 0}}) {
    SCOPED_TRACE(c.dialogResult);
    server_.logins.clear();
    ornwick::test::ClearMessageBoxCalls();
    CQuorConnection& connection = Connection();
    // Emptied on each pass, so that the certificate found below was stored by this run and is not
    // left over from the previous one.
    settings_.quorCertificate.Resize(0);
    Answer(c.dialogResult, c.typed);
    // The check reports an error of its own here and not the kAccessDenied of the server double,
    // even when the server did refuse.
    EXPECT_EQ(connection.ValidateSettingsTask(&settings_, &progress_), static_cast<tERROR>(0x8000004Bu));
    EXPECT_EQ(server_.logins.size(), c.logins);
    EXPECT_EQ(ShownMessage(), "ErrQuorConnectionInvCreds");
    // The certificate came before the credentials and stays.
    EXPECT_EQ(Of(settings_.quorCertificate), server_.chain.back());
    EXPECT_FALSE(connection.Validated());
    // Connection() overwrites these pointers on the next pass, so the old items are destroyed and
    // the pointers cleared here, the sink going first.
    connection_.reset();
    page_->Destroy();
    page_ = nullptr;
    progressItem_->Destroy();
    progressItem_ = nullptr;
  }
}

TEST_F(QuorConnectionTest, UnchangedProfilesAndServerListsNeedNoConnection) {
  struct Case {
    bool changed;
    tDWORD mode;
    tDWORD encryption;
  };
  CQuorConnection& connection = Connection();
  CProfile profile;
  ASSERT_GE(profile.Config.Settings.Create(product::QuindleRemoteServicesProviderSettings::kSerId), 0);
  auto* const settings = static_cast<product::QuindleRemoteServicesProviderSettings*>(profile.Config.Settings.Get());
  settings->quorAddress.AssignNarrow("quor.example.com");
  CItemBase* const item = ornwick::test::FindItem(page_, "quorConnection");
  item->BindNamedData("RemoteServicesProviderTask", &profile);
  // Each case has its own reason to skip the connection. The first has a mode and encryption that
  // would need one, but the profile is unchanged; the second is changed, but its mode is 2 and
  // encryption is off.
  for (const Case& c : {Case{false, 1, 1}, Case{true, 2, 0}}) {
    SCOPED_TRACE(c.mode);
    profile.SetChanged(c.changed);
    settings->connectionMode = c.mode;
    settings->encryptionEnabled = c.encryption;
    for (const char* name : {"validate_quor_settings", "validate_encryption_settings"}) {
      // The operator is run as the console would run it from a page's script. The node belongs to
      // the caller, who has to destroy it after use.
      cNode* const node = connection.CreateOperator(name, nullptr, nullptr);
      ASSERT_NE(node, nullptr);
      cNodeValue value;
      node->Exec(value, nullptr, true);
      node->Destroy();
      EXPECT_TRUE(value.ToBool()) << name;
    }
  }
  // Unbound before the profile goes: it is a local of this test, while the page lives on until
  // TearDown.
  item->BindNamedData("RemoteServicesProviderTask", nullptr);
  EXPECT_EQ(server_.receivedChains, 0);
  EXPECT_TRUE(server_.constructed.empty());
}

TEST_F(QuorConnectionTest, AnEmptyAgentPasswordEmptiesTheStoredOne) {
  server_.agentPassword.clear();
  // Three bytes are put in beforehand, so that a count of 0 shows the stored password was emptied
  // and not just never written.
  settings_.quorPassword.Resize(3);
  CQuorConnection& connection = Connection();
  Answer(1, "secret");
  ASSERT_EQ(connection.ValidateSettingsTask(&settings_, &progress_), 0);
  EXPECT_EQ(settings_.quorPassword.Count(), 0u);
  EXPECT_TRUE(connection.Validated());
}

// The whole apply: the check on the timer's thread while the GUI thread runs the progress dialog,
// which answers the questions and closes with the outcome.
TEST_F(QuorConnectionTest, ValidateSettingsRunsTheCheckOnTheTimersThreadBehindTheProgressDialog) {
  struct Case {
    const char* address;
    tDWORD passwordAnswer;
    bool succeeds;
    const char* shown;
  };
  // The second row fails before any question is asked, so its queued answer stays unused. The
  // third repeats the first address and cancels the password question instead, which is why the
  // answer is traced as well.
  const Case cases[] = {
      {"quor.example.com", 1, true, ""},
      {"localhost", 1, false, "ErrQuorConnectionInvAddress"},
      {"quor.example.com", 2, false, "ErrQuorConnectionInvCreds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    SCOPED_TRACE(c.passwordAnswer);
    // A new timer for every pass, so Sets() begins empty. It is registered before the connection
    // is made and removed only after the connection has been reset.
    uvo::test::FakeTimer timer;
    locator_.Set(uvo::ITimer::Iid, &timer);
    ornwick::test::ClearMessageBoxCalls();
    ornwick::test::ClearItemCalls();  // and the answers an earlier case left unasked
    CQuorConnection& connection = Connection();
    // Only the dialog of the apply itself hears the worker's events.
    progressItem_->Destroy();
    progressItem_ = nullptr;
    CProfile profile;
    auto* const settings = ProviderSettings(profile, c.address);
    ASSERT_NE(settings, nullptr);
    CItemBase* const item = ornwick::test::FindItem(page_, "quorConnection");
    item->BindNamedData("RemoteServicesProviderTask", &profile);

    // Atomic because the worker sets it while the GUI thread reads it in its loop.
    std::atomic<bool> done{false};
    // Declared outside the modal action so that the thread outlives the action and can be joined
    // after ValidateSettings returns.
    std::thread worker;
    bool progressShown = false;
    // Runs on the GUI thread when the apply opens its progress dialog, and plays the part of the
    // message loop. It keeps pumping instead of joining, because the check on the worker waits for
    // the GUI thread to show the password question; a join here would never end.
    ornwick::test::PushModalAction([&](CDialogItem* dialog) {
      progressShown = dynamic_cast<CQuorConnection::CQuorValidationProgressIndicatorDlg*>(dialog->m_pSink) != nullptr;
      worker = std::thread([&] {
        EXPECT_TRUE(timer.Fire());
        done = true;
      });
      while (!done) ornwick::test::PumpEvents(gui_, std::chrono::milliseconds(20));
      // One more pump for the outcome, which the worker may have posted after the loop's last pump
      // but before it set done.
      ornwick::test::PumpEvents(gui_);
    });
    // Queued second because actions are taken in the order in which dialogs open: the progress
    // dialog first, then the password question raised while it runs.
    Answer(c.passwordAnswer, "secret");
    const tERROR result = connection.ValidateSettings();
    // If the progress dialog was never opened no thread was started, and joining an empty thread
    // object would throw.
    if (worker.joinable()) worker.join();
    EXPECT_EQ(result >= 0, c.succeeds) << result;
    EXPECT_TRUE(progressShown);
    // Exactly one run was requested, with the value 0. After the second apply further down the
    // list must still be this one entry.
    EXPECT_EQ(timer.Sets(), std::vector<std::uint32_t>{0});
    EXPECT_FALSE(timer.Armed()) << "the run is withdrawn before the dialog goes";
    const auto boxes = ornwick::test::MessageBoxCalls();
    EXPECT_EQ(boxes.empty() ? std::string() : boxes.back().textId, c.shown);
    EXPECT_EQ(connection.Validated(), c.succeeds);
    if (c.succeeds) {
      EXPECT_EQ(settings->quorLogin.ToStdString(), u"agent-7");
      EXPECT_EQ(Of(settings->quorPassword), Flipped("pw"));
      EXPECT_EQ(Of(settings->quorCertificate), server_.chain.back());
      // A second apply of validated settings answers at once: no dialog, no run.
      EXPECT_EQ(connection.ValidateSettings(), 0);
      EXPECT_EQ(timer.Sets(), std::vector<std::uint32_t>{0});
    }
    // The profile is a local of this pass, so the page lets go of it before the pass ends.
    item->BindNamedData("RemoteServicesProviderTask", nullptr);
    connection_.reset();
    page_->Destroy();
    page_ = nullptr;
    locator_.Remove(uvo::ITimer::Iid);
  }
}

// The apply's check behind the progress dialog, the timer's run held for the test to fire, over
// settings of the page's item that the console may let go while the dialog runs.
class QuorConnectionPageReleasedTest : public QuorConnectionTest {
 protected:
  // Prepares what a single apply needs, so that each test only decides in which order the page,
  // the settings and the check go. The timer is registered before Connection() and the profile is
  // bound after the page exists.
  void SetUp() override {
    QuorConnectionTest::SetUp();
    locator_.Set(uvo::ITimer::Iid, &*timer_);
    Connection();
    // Removed so that only the dialog opened by the apply itself hears the worker's events and
    // shows the outcome.
    progressItem_->Destroy();
    progressItem_ = nullptr;
    ASSERT_NE(ProviderSettings(*profile_, "quor.example.com"), nullptr);
    ornwick::test::FindItem(page_, "quorConnection")->BindNamedData("RemoteServicesProviderTask", profile_.get());
  }
  void TearDown() override {
    // The connection holds the timer: it goes first.
    connection_.reset();
    locator_.Remove(uvo::ITimer::Iid);
    profile_.reset();
    timer_.reset();
    QuorConnectionTest::TearDown();
  }

  // The check's run on a thread of its own, the GUI's events pumped until it is over.
  void RunTheCheck() {
    // To be called from the modal action, on the GUI thread. The loop has to pump while the check
    // runs, since the check's question is shown by this thread; the join afterwards only waits for
    // the thread's last steps.
    std::atomic<bool> done{false};
    std::thread worker([&] {
      EXPECT_TRUE(timer_->Fire());
      done = true;
    });
    while (!done) ornwick::test::PumpEvents(gui_, std::chrono::milliseconds(20));
    worker.join();
  }

  // Optional, so that TearDown can end the timer at a chosen point: after the connection that
  // holds it and before the base's TearDown.
  std::optional<uvo::test::FakeTimer> timer_{std::in_place};
  // Held by pointer so that a test can free the profile, with the settings inside it, in the
  // middle of the dialog.
  std::unique_ptr<CProfile> profile_ = std::make_unique<CProfile>();
};

// The console releases the page while the progress dialog runs, and the check then succeeds: the
// dialog closes with OK, but what the page showed is gone, so the apply is not answered as done.
TEST_F(QuorConnectionPageReleasedTest, ValidateSettingsFailsWhenThePageWentDuringItsDialog) {
  // The order is the point: the check finishes while the page is still there, then the page goes,
  // and only then does ValidateSettings get control back.
  ornwick::test::PushModalAction([&](CDialogItem*) {
    RunTheCheck();
    page_->Destroy();
    page_ = nullptr;
    ornwick::test::PumpEvents(gui_);
  });
  Answer(1, "secret");
  EXPECT_LT(connection_->ValidateSettings(), 0);
  // Validated() follows the check alone, while the result of the apply also depends on the page
  // still being there. The two may therefore differ.
  EXPECT_TRUE(connection_->Validated()) << "the check itself succeeded";
  EXPECT_EQ(ShownMessage(), "");
  EXPECT_FALSE(timer_->Armed());
}

TEST_F(QuorConnectionPageReleasedTest, TheCheckNeverWritesIntoSettingsReleasedDuringItsDialog) {
  // The console lets the page and its settings go first; the check's thread runs after that.
  ornwick::test::PushModalAction([&](CDialogItem*) {
    // Page and profile are both gone before the timer fires. If the check kept using the settings
    // it was started for, it would write into freed memory, so it must notice the release first.
    page_->Destroy();
    page_ = nullptr;
    profile_.reset();
    RunTheCheck();
    ornwick::test::PumpEvents(gui_);
  });
  Answer(1, "secret");
  EXPECT_LT(connection_->ValidateSettings(), 0);
  EXPECT_FALSE(timer_->Armed());
}

// ---- Certificate trust --------------------------------------------------------------------------

class CertificateTrustTest : public QuorConnectionTest {
 protected:
  // The name of the registry subkey for the fixed fingerprint. Base64 turns each started group of
  // 3 bytes into 4 characters, so 20 bytes make 7 groups and 28 characters.
  static std::string Key() {
    const uvo::types::string_t key = uvo::text::EncodeBase64(Bytes(kFingerprint));
    return std::string(key.c_str(), key.size());
  }
  // The stored value, or nullopt when the key or value is missing.
  static std::optional<std::vector<std::uint8_t>> Stored(REGSAM view = KEY_WOW64_32KEY) {
    // Constant and key are joined with nothing between them, so the constant has to bring its own
    // trailing separator.
    const std::string path = std::string(CQuorConnection::kCertificatesKey) + Key();
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    std::optional<std::vector<std::uint8_t>> value;
    // The first query passes no buffer and only learns type and size. A value of another type
    // counts as missing.
    if (RegQueryValueExA(key, "ValidationResults", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_BINARY) {
      std::vector<std::uint8_t> bytes(size);
      // An empty value needs no second query and is returned as an empty vector. That differs from
      // nullopt: the first means trusted with no problems listed, the second means nothing was
      // ever stored.
      if (size == 0 || RegQueryValueExA(key, "ValidationResults", nullptr, &type, bytes.data(), &size) == ERROR_SUCCESS)
        value = bytes;
    }
    RegCloseKey(key);
    return value;
  }
  // One run of the certificate step with the trust question answered (1: trust).
  tERROR Run(CQuorConnection& connection, tDWORD answer, int& asked) {
    // Counts the question through the caller's variable, so asked adds up over several runs of one
    // test and shows by staying the same that no question came.
    ornwick::test::PushModalAction([&asked, answer](CDialogItem* dialog) {
      ++asked;
      dialog->EndDialog(answer);
    });
    cWString address;
    address.AssignNarrow("quor.example.com");
    // Calls the certificate step alone, without the address rule or the credentials, and lets it
    // write straight into the setting that the tests compare.
    const tERROR result = connection.GetCertificate(&progress_, address, 443, settings_.quorCertificate);
    ornwick::test::ClearItemCalls();  // drops the action when no question came
    return result;
  }
};

TEST_F(CertificateTrustTest, AcceptedProblemsAreRememberedByFingerprint) {
  CQuorConnection& connection = Connection();
  int asked = 0;
  // No problems: nothing asked, nothing stored.
  ASSERT_EQ(Run(connection, 1, asked), 0);
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(Stored().has_value());
  EXPECT_EQ(Key().size(), 28u);

  server_.problems = {5};
  ASSERT_EQ(Run(connection, 1, asked), 0);
  EXPECT_EQ(asked, 1);
  // One byte is stored per accepted problem, holding the problem's number.
  EXPECT_EQ(Stored(), (std::vector<std::uint8_t>{5}));
  EXPECT_FALSE(Stored(KEY_WOW64_64KEY).has_value()) << "kept in the 32-bit view";
  // The same problems again: no question.
  ASSERT_EQ(Run(connection, 1, asked), 0);
  EXPECT_EQ(asked, 1);
  // One more: asked again, the longer list kept.
  server_.problems = {5, 0};
  ASSERT_EQ(Run(connection, 1, asked), 0);
  EXPECT_EQ(asked, 2);
  // The new list replaces the old one and keeps the validator's order, 5 before 0.
  EXPECT_EQ(Stored(), (std::vector<std::uint8_t>{5, 0}));
}

TEST_F(CertificateTrustTest, ResultOneWithoutProblemsStoresAnEmptyValue) {
  CQuorConnection& connection = Connection();
  // Not a failure, since it is not negative, yet not the 0 that passes without a question either.
  server_.validation = 1;
  int asked = 0;
  ASSERT_EQ(Run(connection, 1, asked), 0);
  EXPECT_EQ(asked, 1);
  // The value exists and has no bytes. That is enough for the next run to recognize the
  // certificate, so the count below stays at 1.
  EXPECT_EQ(Stored(), std::vector<std::uint8_t>{});
  ASSERT_EQ(Run(connection, 1, asked), 0);
  EXPECT_EQ(asked, 1);
}

TEST_F(CertificateTrustTest, ARefusalLeavesRegistryAndSettingUntouched) {
  CQuorConnection& connection = Connection();
  server_.problems = {3};
  // Two bytes found in no certificate here, so that it shows if a refused certificate is written
  // over the old one.
  const std::uint8_t before[] = {1, 2};
  settings_.quorCertificate.Resize(2);
  std::copy(std::begin(before), std::end(before), settings_.quorCertificate.begin());
  int asked = 0;
  EXPECT_EQ(Run(connection, 2, asked), static_cast<tERROR>(0x80000072u));
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(Stored().has_value());
  EXPECT_EQ(Of(settings_.quorCertificate), (std::vector<std::uint8_t>{1, 2}));
}

TEST_F(CertificateTrustTest, AFailingWriteIsTracedAndTheCheckGoesOn) {
  CQuorConnection& connection = Connection();
  server_.problems = {2};
  // Makes only the next creation of a key fail, which is the one that would store the user's
  // consent.
  pal::test::FailNext("RegCreateKeyExA", ERROR_ACCESS_DENIED);
  int asked = 0;
  // Consent holds for this run even when it could not be written down; the failure shows in the
  // trace alone.
  EXPECT_EQ(Run(connection, 1, asked), 0);
  pal::test::ClearAllFailures();
  const auto lines = tracer_.Texts();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("CQuorConnection::SetCertificateAsTrusted certificate was not set as trusted") != std::string::npos;
  }));
}

TEST_F(CertificateTrustTest, ShowCertificateHandsTheBytesAndWindowToTheViewer) {
  // A properly built certificate is used here, unlike the placeholder bytes of the chain, and its
  // encoded form must arrive at the viewer unchanged.
  quor_server::CertificateOptions options;
  options.commonName = "quor.example.com";
  const std::vector<std::uint8_t> certificate = quor_server::MakeCertificate(options).certificateDer;
  CQuorConnection::ByteVector der;
  der.Resize(static_cast<tDWORD>(certificate.size()));
  std::copy(certificate.begin(), certificate.end(), der.begin());
  CQuorConnection::AskToTrustCertificateDialog dialog(der);
  CItemBase* const item = ornwick::test::Build(gui_, "AskToTrustCertificateDialog");
  item->SetSink(&dialog, false);
  cNode* const node = dialog.CreateOperator("show_certificate", nullptr, nullptr);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(dialog.CreateOperator("other", nullptr, nullptr), nullptr);
  cNodeValue value;
  node->Exec(value, nullptr, true);
  node->Destroy();
  const auto views = pal::test::TakeCertificateViews();
  // Read before the item is destroyed, because the handle is needed for the comparison below.
  void* const window = item->GetItemWindowHandle();
  item->Destroy();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(std::vector<std::uint8_t>(views[0].certificate.begin(), views[0].certificate.end()), certificate);
  EXPECT_EQ(views[0].parent, window);
}

// ---- The progress dialog ------------------------------------------------------------------------

TEST_F(QuorConnectionTest, StatusesCloseTheProgressDialogWithTheirMessages) {
  struct Case {
    tDWORD status;
    const char* text;
    tDWORD result;
  };
  // Status 1 closes with 1 and no message; 2 to 5 each show their own message and close with 2.
  // The neighbours 0 and 6 are unknown: they leave the dialog open, and the headless run then ends
  // with 0.
  const Case cases[] = {
      {1, nullptr, 1},
      {2, "ErrQuorConnection", 2},
      {3, "ErrQuorDefaultCredentials", 2},
      {4, "ErrQuorConnectionInvCreds", 2},
      {5, "ErrQuorConnectionInvAddress", 2},
      {0, nullptr, 0},
      {6, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    ornwick::test::ClearMessageBoxCalls();
    CQuorConnection::CQuorValidationProgressIndicatorDlg dialog;
    ornwick::test::PushModalAction([&](CDialogItem* item) {
      cQuorValidationStatus status;
      status.status = c.status;
      // The event is handed to the sink directly instead of being posted, so the dialog has
      // reacted by the time the action returns.
      dialog.OnEvent(kQuorValidationEvent, &status);
      (void)item;  // left open, the headless run ends with 0
    });
    EXPECT_EQ(dialog.DoModal(gui_->m_pTopItem, "QuorValidation", 3, 0, false, 0), c.result);
    const auto boxes = ornwick::test::MessageBoxCalls();
    if (c.text == nullptr) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].textId, c.text);
    // The argument of the message box carries the key of the caption, formed from the text's own
    // key, such as "ErrQuorConnection.caption".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(boxes[0].argument)), std::string(c.text) + ".caption");
    EXPECT_EQ(boxes[0].iconFlags, 16u);
  }
}

TEST_F(QuorConnectionTest, OnlyItsOwnVariableAndOperators) {
  CQuorConnection& connection = Connection();
  EXPECT_NE(connection.GetBinding("isInDomain", 0, 0), nullptr);
  EXPECT_EQ(connection.GetBinding("other", 0, 0), nullptr);
  for (const char* name : {"validate_quor_settings", "validate_encryption_settings", "on_quor_settings_changed"}) {
    cNode* const node = connection.CreateOperator(name, nullptr, nullptr);
    ASSERT_NE(node, nullptr) << name;
    node->Destroy();
  }
  // An unknown name gives null and not an empty node, so a caller can go on looking elsewhere.
  EXPECT_EQ(connection.CreateOperator("add", nullptr, nullptr), nullptr);
  CQuorConnection::CGetQuorAdminPasswordDialog dialog(true);
  CItemBase* const item = ornwick::test::Build(gui_, "GetQuorAdminPasswordDialog");
  item->SetSink(&dialog, false);
  EXPECT_NE(dialog.GetBinding("quorAdminPassword", 0, 0), nullptr);
  EXPECT_NE(dialog.GetBinding("wasInDomain", 0, 0), nullptr);
  // Each sink knows only its own flag: isInDomain belongs to the page, wasInDomain to the
  // question.
  EXPECT_EQ(dialog.GetBinding("isInDomain", 0, 0), nullptr);
  item->Destroy();
}

// A sink built where other bytes lay before; the bytes beside its fields are not cleared.
template <class Sink>
class OverStaleBytes {
 public:
  template <class... Args>
  explicit OverStaleBytes(Args&&... args) {
    // Bytes that the constructor does not write stay 0xFF. Were a one-byte flag read as four
    // bytes, true would come out as 0xFFFFFF01 on a little-endian machine and not as 1, which
    // zeroed memory would hide.
    std::memset(storage_, 0xFF, sizeof storage_);
    sink_ = new (storage_) Sink(std::forward<Args>(args)...);
  }
  // An object made by placement new is not destroyed with its storage, so the destructor is called
  // by hand.
  ~OverStaleBytes() { sink_->~Sink(); }
  // Copying is ruled out because sink_ would go on pointing into the storage of the object copied
  // from.
  OverStaleBytes(const OverStaleBytes&) = delete;
  OverStaleBytes& operator=(const OverStaleBytes&) = delete;
  Sink& operator*() noexcept { return *sink_; }

 private:
  // A plain byte array has no alignment of its own to speak of, so the sink's is asked for
  // explicitly.
  alignas(Sink) unsigned char storage_[sizeof(Sink)];
  Sink* sink_ = nullptr;
};

// The page and the password question show the domain flags through their variables: the flag
// itself, whatever lies beside it.
TEST_F(QuorConnectionTest, TheDomainFlagsShowThroughTheirVariablesAsTheyAre) {
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "flagsPage",
                                        "dialog page\n  group quorConnection\n    check domain - | var(isInDomain)\n"));
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "flagsQuestion", "dialog question\n  check was - | var(wasInDomain)\n"));
  for (const bool inDomain : {false, true}) {
    SCOPED_TRACE(inDomain ? "domain" : "workgroup");
    // A null value stands for a machine outside a domain. The guard is made before the connection,
    // which finds out its membership by itself.
    pal::test::ScopedEnvironmentVariable domain("PAL_DOMAIN", inDomain ? "CORP" : nullptr);
    const tDWORD expected = inDomain ? 1 : 0;
    {
      // The inner block ends the connection before the question is built, and the page is
      // destroyed within it while its sink still exists.
      OverStaleBytes<CQuorConnection> connection(true);
      CItemBase* const page = ornwick::test::Build(gui_, "flagsPage");
      ornwick::test::FindItem(page, "quorConnection")->SetSink(&*connection, false);
      EXPECT_EQ(ornwick::test::FindItem(page, "domain")->GetCheck(), expected);
      page->Destroy();
    }
    // The question is told the flag through its constructor, so unlike the connection it does not
    // depend on the environment variable.
    OverStaleBytes<CQuorConnection::CGetQuorAdminPasswordDialog> question(inDomain);
    CItemBase* const item = ornwick::test::Build(gui_, "flagsQuestion");
    item->SetSink(&*question, false);
    EXPECT_EQ(ornwick::test::FindItem(item, "was")->GetCheck(), expected);
    item->Destroy();
  }
}

}  // namespace
