// The remote-services provider settings: the defaults of a new record and its dump into trace text.
#include <product_components/trace_helpers/settings_dump.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace product::helpers {
namespace {

// Checks the text form of a provider settings record: the exact dump of a default record, the
// nested client record against a fresh one, and a record filled with secrets, addresses and tags.
// Dump gathers what DumpRemoteServicesProviderSettings streams into one string, which the first
// and last tests compare or search. The first test also runs that string through NumbersOf, so the
// defaults are checked once as text and once as plain numbers. Each test builds its own settings
// and shares no state with the others.
std::string Dump(const product::RemoteServicesProviderSettings& settings) {
  std::ostringstream text;
  DumpRemoteServicesProviderSettings(text, settings);
  return text.str();
}

// The values of " name = number" fields, in the order written.
std::vector<std::uint64_t> NumbersOf(const std::string& dump) {
  // Splitting on white space leaves "=" as a word of its own, so a value is a word of digits right
  // after "=". From " useTags = false rnhTag =  servicePort = 7271" only 7271 is taken: "false" is
  // not a number, and after the empty rnhTag the word following "=" is the next field's name.
  std::vector<std::uint64_t> numbers;
  std::istringstream words(dump);
  std::string previous;
  std::string word;
  while (words >> word) {
    if (previous == "=" && !word.empty() && word.find_first_not_of("0123456789") == std::string::npos) {
      numbers.push_back(std::stoull(word));
    }
    previous = word;
  }
  return numbers;
}

TEST(RemoteServicesProviderSettings, ADefaultRecordDumpsEveryFieldInOrder) {
  const product::RemoteServicesProviderSettings settings;
  const std::string dump = Dump(settings);
  // Every field begins with a space, so an empty text or the start of a nested record shows as two
  // spaces, as in "login =  password.size()". The comparison is exact: a field added, renamed or
  // moved in the dump must be changed here too.
  EXPECT_EQ(dump,
            " connectionMode = 0 loadBalancingMode = 0 rnhUnavailableTimeoutSeconds = 300"
            " rnhInfoUnavailableTimeoutSeconds = 1800 rnhAvailabilityPollIntervalSeconds = 15"
            " connectionUnavailableTimeoutSeconds = 0 waitOnStartupSeconds = 20"
            " tagsSettings =  useTags = false rnhTag = "
            " listDiscovererSettings =  addresses = []"
            " quorDiscovererSettings =  quorConnectionIntervalSeconds = 300 quorReconnectionIntervalSeconds = 30"
            " login =  password.size() = 0 serviceAddress =  servicePort = 7271 connectionTimeOut = 15000"
            " requestTimeOut = 15000 certificate.size() = 0 productName =  componentName =  buildVersion = "
            " clientsLoadBalancerSettings =  numberOfClientsDiff = 60"
            " largeScaleLoadBalancerSettings =  localityLevel = 0 overloadedThresholdPercents = 30"
            " underloadedThresholdPercents = 50 minLoadForMigration = 30 migrationAgentPartPercents = 20"
            " remoteCallTimeout = 30000 connectionTimeout = 1000 extraTimeout = 30000 callbackProcessingThreads = 5"
            " extraValue = 0 extraFlag = false extraList = []");

  std::vector<std::uint64_t> nonZero;
  for (std::uint64_t number : NumbersOf(dump)) {
    if (number != 0) nonZero.push_back(number);
  }
  // Seven default fields are 0 and drop out, which leaves 18 numbers. Repeated values such as
  // 15000 stay, because the vectors must agree in length and order.
  const std::vector<std::uint64_t> expected = {300, 1800, 15, 20, 300, 30, 7271, 15000, 15000,
                                               60,  30,   50, 30, 20, 30000, 1000, 30000, 5};
  EXPECT_EQ(nonZero, expected);
}

// The client's part is the client's own record, with its defaults, ready to be handed over.
TEST(RemoteServicesProviderSettings, TheClientPartIsADefaultClientRecord) {
  const product::RemoteServicesProviderSettings settings;
  const quor_service::QuorClientSettings& client = settings.quorDiscovererSettings.quorSettings;
  const quor_service::QuorClientSettings fresh;
  EXPECT_EQ(client.servicePort, fresh.servicePort);
  EXPECT_EQ(client.connectionTimeOut, fresh.connectionTimeOut);
  EXPECT_EQ(client.requestTimeOut, fresh.requestTimeOut);
  EXPECT_TRUE(client.serviceAddress.empty() && fresh.serviceAddress.empty());
  EXPECT_TRUE(client.certificate.empty() && fresh.certificate.empty());
  for (const auto* text : {&client.userAgent.productName, &client.userAgent.componentName,
                           &client.userAgent.buildVersion}) {
    EXPECT_TRUE(text->empty());
  }

  // The user agent's three texts are taken in order.
  const quor_service::QuorUserAgentInfo agent{uvo::types::string_t("product"), uvo::types::string_t("component"),
                                              uvo::types::string_t("1.2.3")};
  // Building the string from pointer and length compares the exact length without relying on a
  // terminator. The three texts differ, so swapped members would show.
  EXPECT_EQ(std::string(agent.productName.data(), agent.productName.size()), "product");
  EXPECT_EQ(std::string(agent.componentName.data(), agent.componentName.size()), "component");
  EXPECT_EQ(std::string(agent.buildVersion.data(), agent.buildVersion.size()), "1.2.3");
}

TEST(RemoteServicesProviderSettings, SecretsAreDumpedBySizeOnly) {
  product::RemoteServicesProviderSettings settings;
  const std::string password = "Secr3t-Passw0rd";
  for (char c : password) settings.quorDiscovererSettings.password.push_back(static_cast<unsigned char>(c));
  const std::string certificate = "CERTIFICATE-BYTES";
  for (char c : certificate) {
    settings.quorDiscovererSettings.quorSettings.certificate.push_back(static_cast<unsigned char>(c));
  }
  settings.quorDiscovererSettings.login = uvo::types::string_t("agent");
  settings.quorDiscovererSettings.quorSettings.serviceAddress = uvo::types::u16string_t(u"quor.example");
  settings.listDiscovererSettings.addresses.push_back(uvo::types::u16string_t(u"10.0.0.1"));
  settings.listDiscovererSettings.addresses.push_back(uvo::types::u16string_t(u"rnh-b"));
  settings.tagsSettings.useTags = true;
  // The one UTF-16 unit U+00E4 must come out as the two UTF-8 bytes C3 A4 that the last check of
  // this test looks for.
  settings.tagsSettings.rnhTag = uvo::types::u16string_t(u"t\u00e4g");

  const std::string dump = Dump(settings);
  // The password has 15 characters and the certificate 17. The space after the number keeps 15
  // from matching 150, and the one before the name keeps a longer field name from matching.
  EXPECT_NE(dump.find(" password.size() = 15 "), std::string::npos) << dump;
  EXPECT_NE(dump.find(" certificate.size() = 17 "), std::string::npos) << dump;
  // Only the beginning of each secret is searched for, so a dump that cut the value short would
  // fail as well.
  EXPECT_EQ(dump.find("Secr3t"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("CERTIFICATE"), std::string::npos) << dump;
  EXPECT_NE(dump.find(" login = agent "), std::string::npos) << dump;
  EXPECT_NE(dump.find(" serviceAddress = quor.example "), std::string::npos) << dump;
  EXPECT_NE(dump.find(" addresses = [10.0.0.1, rnh-b] "), std::string::npos) << dump;
  EXPECT_NE(dump.find(" useTags = true rnhTag = t\xc3\xa4g "), std::string::npos) << dump;
}

}  // namespace
}  // namespace product::helpers
