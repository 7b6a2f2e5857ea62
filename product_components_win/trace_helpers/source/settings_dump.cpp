/*
 * Writes the settings record as one run of text on the caller's stream. The dump function walks
 * the record in a fixed order and hands each field to a small writer, which picks the text form by
 * the method called. No line end is written and the writer keeps no state between fields, so the
 * order of calls alone shapes the output.
 */
#include <product_components/trace_helpers/settings_dump.h>

#include <component/uvo/text/utf8.h>

#include <string>
#include <string_view>

namespace product::helpers {
namespace {

// Borrows the stream, which must outlive the writer. It sets no format flags, so numbers follow
// whatever base the caller left on the stream.
class FieldWriter {
 public:
  explicit FieldWriter(std::ostream& stream) noexcept : stream_(stream) {}

  // A group's name ahead of its fields.
  void Group(const char* name) { stream_ << ' ' << name << " = "; }

  // The cast makes byte-sized values and enumerations print as numbers: a byte of 65 gives "65",
  // not "A". It also wraps negative values, which is why SignedNumber exists: -1 would come out
  // here as 18446744073709551615.
  template <class T>
  void Number(const char* name, T value) {
    Name(name) << static_cast<unsigned long long>(value);
  }
  void SignedNumber(const char* name, long long value) { Name(name) << value; }
  // Spells the words out, so the result does not depend on the stream's boolalpha flag.
  void Flag(const char* name, bool value) { Name(name) << (value ? "true" : "false"); }
  // Bytes go out unconverted and by length, so a null inside the text does not end it.
  void Text(const char* name, const uvo::types::string_t& value) {
    Name(name).write(value.data(), static_cast<std::streamsize>(value.size()));
  }
  void Text(const char* name, const uvo::types::u16string_t& value) {
    Name(name);
    WriteWide(value);
  }
  // The separator goes ahead of each element but the first: two elements give "[a, b]", one gives
  // "[a]" and an empty list "[]".
  void Texts(const char* name, const uvo::types::vector_t<uvo::types::u16string_t>& values) {
    Name(name) << '[';
    bool first = true;
    for (const uvo::types::u16string_t& value : values) {
      if (!first) stream_ << ", ";
      first = false;
      WriteWide(value);
    }
    stream_ << ']';
  }
  // Secrets and large blobs: the size only, never a byte of them.
  void Size(const char* name, const uvo::types::byte_vector_t& value) {
    stream_ << ' ' << name << ".size() = " << value.size();
  }

 private:
  // The leading space separates a field from whatever came before, so no caller writes a
  // separator. Returning the stream lets the value follow in the same expression.
  std::ostream& Name(const char* name) { return stream_ << ' ' << name << " = "; }
  void WriteWide(const uvo::types::u16string_t& value) {
    std::string narrow;
    uvo::text::Utf16ToUtf8(std::u16string_view(value.data(), value.size()), narrow);
    stream_ << narrow;
  }

  std::ostream& stream_;
};

}  // namespace

// A new field belongs at its place in the record's order, through the method that fits its type; a
// secret must go through Size and never through Text.
void DumpRemoteServicesProviderSettings(std::ostream& stream, const product::RemoteServicesProviderSettings& settings) {
  FieldWriter out(stream);
  out.Number("connectionMode", settings.connectionMode);
  out.Number("loadBalancingMode", settings.loadBalancingMode);
  out.Number("rnhUnavailableTimeoutSeconds", settings.rnhUnavailableTimeoutSeconds);
  out.Number("rnhInfoUnavailableTimeoutSeconds", settings.rnhInfoUnavailableTimeoutSeconds);
  out.Number("rnhAvailabilityPollIntervalSeconds", settings.rnhAvailabilityPollIntervalSeconds);
  out.Number("connectionUnavailableTimeoutSeconds", settings.connectionUnavailableTimeoutSeconds);
  out.Number("waitOnStartupSeconds", settings.waitOnStartupSeconds);

  const product::TagsSettings& tags = settings.tagsSettings;
  // A group name ends in a space and a field starts with one, so two spaces meet: " tagsSettings =
  // useTags = true".
  out.Group("tagsSettings");
  out.Flag("useTags", tags.useTags);
  out.Text("rnhTag", tags.rnhTag);

  out.Group("listDiscovererSettings");
  out.Texts("addresses", settings.listDiscovererSettings.addresses);

  const product::QuorDiscovererSettings& quor = settings.quorDiscovererSettings;
  out.Group("quorDiscovererSettings");
  out.Number("quorConnectionIntervalSeconds", quor.quorConnectionIntervalSeconds);
  out.Number("quorReconnectionIntervalSeconds", quor.quorReconnectionIntervalSeconds);
  out.Text("login", quor.login);
  // Only the length may reach the trace; the login just before it is written in full.
  out.Size("password", quor.password);
  const quor_service::QuorClientSettings& client = quor.quorSettings;
  out.Text("serviceAddress", client.serviceAddress);
  out.Number("servicePort", client.servicePort);
  // The signed form keeps a negative timeout readable as such.
  out.SignedNumber("connectionTimeOut", client.connectionTimeOut);
  out.SignedNumber("requestTimeOut", client.requestTimeOut);
  out.Size("certificate", client.certificate);
  out.Text("productName", client.userAgent.productName);
  out.Text("componentName", client.userAgent.componentName);
  out.Text("buildVersion", client.userAgent.buildVersion);

  out.Group("clientsLoadBalancerSettings");
  out.Number("numberOfClientsDiff", settings.clientsLoadBalancerSettings.numberOfClientsDiff);

  const product::LargeScaleLoadBalancerSettings& large = settings.largeScaleLoadBalancerSettings;
  out.Group("largeScaleLoadBalancerSettings");
  out.Number("localityLevel", large.localityLevel);
  out.Number("overloadedThresholdPercents", large.overloadedThresholdPercents);
  out.Number("underloadedThresholdPercents", large.underloadedThresholdPercents);
  out.Number("minLoadForMigration", large.minLoadForMigration);
  out.Number("migrationAgentPartPercents", large.migrationAgentPartPercents);

  const product::RemoteServiceLocatorFactorySettings& locator = settings.remoteServiceLocatorFactorySettings;
  out.Number("remoteCallTimeout", locator.remoteCallTimeout);
  out.Number("connectionTimeout", locator.connectionTimeout);
  out.Number("extraTimeout", locator.extraTimeout);
  out.Number("callbackProcessingThreads", locator.callbackProcessingThreads);
  out.Number("extraValue", locator.extraValue);
  out.Flag("extraFlag", locator.extraFlag);
  out.Texts("extraList", locator.extraList);
}

}  // namespace product::helpers
