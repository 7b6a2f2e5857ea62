/*
 * Checks how v1::HttpClient translates between the product's request and response records and the
 * platform's HTTP interface. Most tests prepare an answer or an error code in a fake platform
 * client, send one request through the fixture, then compare the call that the fake recorded, the
 * response that came back and the lines that were traced. The later tests create the client from
 * incomplete locators, where creation must fail and hand out no object, and exercise the header
 * list helpers without a client. The expected trace texts are literal, so a change to the record
 * format has to be made here too.
 */
#include "http_client_v1.h"

#include "client_services.h"
#include "fake_http_client.h"
#include "test_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quor_service::http {
namespace {

using test::ClientServices;
using test::FakeHttpClient;
using test::FakeHttpClientFactory;
using test::Text;

// The HTTP layer over a fake platform client.
class HttpLayer : public ::testing::Test {
 protected:
  // The services are built without an HTTP client factory of their own (false), so the fake one
  // can take that place in the locator before SetUp creates the client.
  HttpLayer() : services(false), factory(platform) {
    services.locator.Set(pilvan::IHttpClientFactory::Iid, static_cast<pilvan::IHttpClientFactory*>(&factory));
  }
  // The client has to go first: a count of 1 then shows that it gave back each reference it took
  // on the fakes.
  ~HttpLayer() override {
    client.reset();
    EXPECT_EQ(platform.refs, 1);
    EXPECT_EQ(factory.refs, 1);
  }

  // Creation is done here and not in the constructor because ASSERT_EQ returns from its function,
  // which a constructor does not allow; a failure here also keeps the test body from running.
  void SetUp() override { ASSERT_EQ(v1::HttpClient::Create(&services.locator, client.put()), uvo::sOk); }

  uvo::result_t Send(const RequestParams& request, ResponseParams& response) {
    return client->MakeRequest(uvo::types::u16string_t(u"https://127.0.0.1:7271/api/about"), request, response);
  }

  // The factory is built from the platform and therefore has to be declared after it. The client
  // comes last, so it would be destroyed before the objects it uses even without the explicit
  // reset.
  ClientServices services;
  FakeHttpClient platform;
  FakeHttpClientFactory factory;
  uvo::iface_ptr_t<IQuorHttpClient> client;
};

// Sends one request with nearly all fields filled and follows each of them to the platform, then
// follows the answer back. The two texts hold a two-byte and a four-byte UTF-8 character, so both
// directions of the conversion are covered, surrogate pairs included.
TEST_F(HttpLayer, HandsTheRequestOverAndFillsTheResponse) {
  ASSERT_EQ(platform.negotiateCalls, std::vector<bool>{false});  // switched off once created
  platform.answer.headers.push_back({uvo::types::string_t("Content-Type"), uvo::types::string_t("text/xml")});
  platform.answer.headers.push_back({uvo::types::string_t("X-Two"), uvo::types::string_t("2")});
  platform.answer.contentType = "text/xml";
  platform.answer.statusCode = 201;
  platform.answer.serverAddress = "127.0.0.1";
  // D0 96 is U+0416 and F0 9D 84 9E is U+1D11E, which takes two code units in the UTF-16 body
  // expected below.
  platform.answerBody = "<a>\xD0\x96\xF0\x9D\x84\x9E</a>";

  RequestParams request;
  request.requestType = QuorHttpMethod::Put;
  request.headers.push_back({uvo::types::string_t("B"), uvo::types::string_t("1")});
  request.headers.push_back({uvo::types::string_t("A"), uvo::types::string_t("2")});
  request.connectionTimeOut = 1500;
  request.requestTimeOut = 2500;
  request.certificatesFile = u"/tmp/pinned.pem";
  request.body = u"x\u0416\U0001D11E";
  ResponseParams response;
  // A header that is already in the response shows whether the server's headers replace the list
  // or extend it.
  response.headers.push_back({uvo::types::string_t("Kept"), uvo::types::string_t("0")});
  ASSERT_EQ(Send(request, response), uvo::sOk);

  ASSERT_EQ(platform.calls.size(), 1u);
  const FakeHttpClient::Call& call = platform.calls[0];
  EXPECT_EQ(call.url, u"https://127.0.0.1:7271/api/about");
  EXPECT_EQ(call.method, 2u);
  ASSERT_EQ(call.request.headers.size(), 2u);
  EXPECT_EQ(Text(call.request.headers[0].name), "B");
  EXPECT_EQ(Text(call.request.headers[1].value), "2");
  EXPECT_EQ(call.request.connectionTimeOut, 1500u);
  EXPECT_EQ(call.request.requestTimeOut, 2500u);
  // The caller sets no such value; the client fills this field with 30 by itself.
  EXPECT_EQ(call.request.reserved, 30u);
  EXPECT_EQ(call.request.reservedObject, nullptr);
  EXPECT_EQ(Text(call.request.certificatesFile), u"/tmp/pinned.pem");
  EXPECT_EQ(call.body, std::optional<std::string>("x\xD0\x96\xF0\x9D\x84\x9E"));

  // One header of the caller's plus two of the server's make three, so X-Two is at index 2.
  ASSERT_EQ(response.headers.size(), 3u);  // appended after the caller's
  EXPECT_EQ(Text(response.headers[0].name), "Kept");
  EXPECT_EQ(Text(response.headers[2].name), "X-Two");
  EXPECT_EQ(Text(response.contentType), "text/xml");
  EXPECT_EQ(response.statusCode, 201);
  EXPECT_EQ(Text(response.serverAddress), "127.0.0.1");
  EXPECT_EQ(Text(response.body), u"<a>\u0416\U0001D11E</a>");
}

TEST_F(HttpLayer, EachMethodGoesAsItsNumberAndAnUnknownOneIsNotSent) {
  const std::pair<QuorHttpMethod, std::uint32_t> methods[] = {
      {QuorHttpMethod::Get, 0}, {QuorHttpMethod::Post, 1}, {QuorHttpMethod::Put, 2}, {QuorHttpMethod::Delete, 3}};
  for (const auto& [method, number] : methods) {
    RequestParams request;
    request.requestType = method;
    ResponseParams response;
    ASSERT_EQ(Send(request, response), uvo::sOk);
    EXPECT_EQ(platform.calls.back().method, number);
  }
  RequestParams unknown;
  // 4 is one past Delete, the highest method in the table above.
  unknown.requestType = static_cast<QuorHttpMethod>(4);
  ResponseParams response;
  EXPECT_EQ(Send(unknown, response), uvo::eNotSupported);
  // Still the four calls from the loop: the unknown method was refused before the platform was
  // reached.
  EXPECT_EQ(platform.calls.size(), 4u);
  EXPECT_TRUE(services.Traced("requestType=Unknown(4)"));
}

TEST_F(HttpLayer, AnEmptyBodyPassesNoSource) {
  RequestParams request;
  ResponseParams response;
  ASSERT_EQ(Send(request, response), uvo::sOk);
  // The recorded body is an optional, which tells a body that was never passed from one of zero
  // length.
  EXPECT_FALSE(platform.calls.at(0).body.has_value());
}

// Runs the kinds one after another on the same client. Basic comes again at the end to show that
// negotiation is switched off after a Negotiate request and does not stick to the client. The
// login is set in each case, yet it must not appear in the credentials that the platform gets.
TEST_F(HttpLayer, OnlyWindowsAuthorizationKindsCarryCredentialsAndSwitchToNegotiate) {
  struct Case {
    AuthorizationType kind;
    std::uint32_t descriptorId;  // 0: no credentials
  };
  const Case cases[] = {{AuthorizationType::Basic, 0},
                        {AuthorizationType::Ntlm, pilvan::NtlmCredentials::SerializationId},
                        {AuthorizationType::Negotiate, pilvan::NegotiateCredentials::SerializationId},
                        {AuthorizationType::Basic, 0}};
  for (const Case& c : cases) {
    RequestParams request;
    request.authorization.authorizationType = c.kind;
    request.authorization.login = u"someone";
    ResponseParams response;
    ASSERT_EQ(Send(request, response), uvo::sOk);
    const FakeHttpClient::Call& call = platform.calls.back();
    // The fake records the negotiate switch with each call, so this is the setting that was in
    // force for this request.
    EXPECT_EQ(call.negotiate, c.descriptorId != 0);
    if (c.descriptorId == 0) {
      EXPECT_EQ(call.request.authorizationData, nullptr);
      EXPECT_EQ(call.request.authorizationDescriptor, nullptr);
    } else {
      ASSERT_NE(call.request.authorizationDescriptor, nullptr);
      ASSERT_NE(call.request.authorizationData, nullptr);
      // Always the empty record: the host's own ticket is used.
      const auto* credentials = static_cast<const pilvan::NtlmCredentials*>(call.request.authorizationData);
      EXPECT_TRUE(credentials->user.empty() && credentials->domain.empty() && credentials->password.empty());
      const uvo::SerObjDescriptor* expected = nullptr;
      ASSERT_EQ(services.registry->GetMetaInfo(c.descriptorId, &expected), uvo::sOk);
      // Compared by address: the client must pass the registry's own descriptor, not one with
      // equal contents.
      EXPECT_EQ(call.request.authorizationDescriptor, expected);
    }
  }
}

// A body that is not valid UTF-8 turns an otherwise successful exchange into eInvalidArgument, and
// the response is left blank: the old body is dropped, and neither the header nor status 200 of
// the answer shows through. F4 90 80 80, for example, would decode to 0x110000, one above the
// highest code point.
TEST_F(HttpLayer, InvalidUtf8FailsTheCallEvenWithStatus200) {
  const char* bodies[] = {
      "\xC0\xAF",          // overlong "/"
      "\xED\xA0\x80",      // encoded surrogate
      "ok\xC3\x28",        // continuation byte not 10xxxxxx
      "\xE2\x82",          // cut off
      "\xF4\x90\x80\x80",  // above 0x10FFFF
      "\xFF",
  };
  platform.answer.statusCode = 200;
  platform.answer.headers.push_back({uvo::types::string_t("X"), uvo::types::string_t("y")});
  for (const char* body : bodies) {
    platform.answerBody = body;
    RequestParams request;
    ResponseParams response;
    response.body = u"before";
    EXPECT_EQ(Send(request, response), uvo::eInvalidArgument) << body;
    EXPECT_TRUE(response.body.empty()) << body;
    EXPECT_TRUE(response.headers.empty()) << body;
    EXPECT_EQ(response.statusCode, 0) << body;
  }
}

// Unlike a body that cannot be decoded, a failure of the platform call itself leaves the caller's
// response as it was, so the old body is still there.
TEST_F(HttpLayer, APlatformFailureComesBackUnchangedAndLeavesTheResponse) {
  platform.result = uvo::eOperationTimeout;
  RequestParams request;
  ResponseParams response;
  response.body = u"caller's";
  EXPECT_EQ(Send(request, response), uvo::eOperationTimeout);
  EXPECT_EQ(Text(response.body), u"caller's");
  EXPECT_EQ(response.statusCode, 0);
  EXPECT_TRUE(services.Traced("quor_http_v1\t"));
}

TEST_F(HttpLayer, TracesTheExchangeInItsRecordFormat) {
  platform.answer.statusCode = 200;
  platform.answer.contentType = "text/xml";
  platform.answerBody = "<r/>";
  RequestParams request;
  request.requestType = QuorHttpMethod::Post;
  request.headers.push_back({uvo::types::string_t("Accept"), uvo::types::string_t("text/xml")});
  request.authorization.authorizationType = AuthorizationType::Negotiate;
  request.authorization.login = u"me";
  request.authorization.domain = u"corp";
  // Set only so that the last check can show that this text does not reach the trace.
  request.authorization.reserved = u"never traced";
  request.body = u"<b/>";
  ResponseParams response;
  ASSERT_EQ(Send(request, response), uvo::sOk);

  EXPECT_TRUE(services.Traced(
      "quor_http_v1\tquor_service::http::v1::HttpClient::MakeRequest url=https://127.0.0.1:7271/api/about,"
      "requestParams=RequestParams{requestType=POST,headers=[Header{name=Accept,value=text/xml}],"
      "connectionTimeOut=0,requestTimeOut=0,authorization=Autorization{authorizationType=Negotiate,login=me,"
      "domain=corp,domain=},cerificatesFile=,body=<b/>}"));
  // Negotiate is a Windows kind, so the switch is traced as 1.
  EXPECT_TRUE(services.Traced("quor_http_v1\tisNegotiateAuthorization = 1"));
  EXPECT_TRUE(services.Traced(
      "quor_http_v1\tquor_service::http::v1::HttpClient::MakeRequest,responseParams=ResponseParams{headers=[],"
      "contentType=text/xml,statusCode=200(Ok),serverAddress=,body=<r/>}"));
  EXPECT_FALSE(services.Traced("never traced"));
}

// Headers are hidden by name whatever the letter case, while Accept stays readable; secretBodies
// hides the body in both directions. The number left in the trace is the length of the hidden
// text: "session=s3cr3t" gives 14, and the request body gives 10 + 7 + 11 = 28.
TEST_F(HttpLayer, SecretsAreTracedAsLengthsOnly) {
  platform.answer.statusCode = 401;
  platform.answer.headers.push_back({uvo::types::string_t("set-cookie"), uvo::types::string_t("session=s3cr3t")});
  platform.answerBody = "password=hunter2";
  RequestParams request;
  request.headers.push_back({uvo::types::string_t("AUTHORIZATION"), uvo::types::string_t("Basic dXNlcjpwdw==")});
  request.headers.push_back({uvo::types::string_t("Cookie"), uvo::types::string_t("session=s3cr3t")});
  request.headers.push_back({uvo::types::string_t("Accept"), uvo::types::string_t("text/xml")});
  request.body = u"<password>hunter2</password>";
  request.secretBodies = true;
  ResponseParams response;
  ASSERT_EQ(Send(request, response), uvo::sOk);

  // The bare secrets are searched in the whole trace, so a leak through another record would be
  // found as well.
  for (const char* secret : {"dXNlcjpwdw", "s3cr3t", "hunter2"}) EXPECT_FALSE(services.Traced(secret)) << secret;
  EXPECT_TRUE(services.Traced("Header{name=AUTHORIZATION,value=(hidden, 18)}"));
  EXPECT_TRUE(services.Traced("Header{name=Cookie,value=(hidden, 14)}"));
  EXPECT_TRUE(services.Traced("Header{name=Accept,value=text/xml}"));
  EXPECT_TRUE(services.Traced("body=(hidden, 28)}"));
  EXPECT_TRUE(services.Traced("Header{name=set-cookie,value=(hidden, 14)}"));
  EXPECT_TRUE(services.Traced("statusCode=401(Denied)"));
  EXPECT_TRUE(services.Traced("body=(hidden, 16)}"));
}

TEST_F(HttpLayer, TheCertificateHandlerGoesToThePlatformClient) {
  // A made-up address will do because the handler is only stored and printed. It must not be
  // called or reference counted on the way, as there is no object behind it.
  auto* handler = reinterpret_cast<pilvan::IHttpsCertificateHandler*>(0x1234);
  uvo::iface_ptr_t<pilvan::IHttpsCertificateHandlerController> controller;
  ASSERT_EQ(client->QueryInterface(pilvan::IHttpsCertificateHandlerController::Iid, controller.put_void()), uvo::sOk);
  EXPECT_EQ(controller->SetCertificateHandler(handler), uvo::sOk);
  EXPECT_EQ(platform.handler, handler);
  EXPECT_TRUE(services.Traced("quor_service::http::v1::HttpClient::SetCertificateHandler handler = 0x1234"));
  // Null is passed on like another handler and clears the one that was set.
  EXPECT_EQ(controller->SetCertificateHandler(nullptr), uvo::sOk);
  EXPECT_EQ(platform.handler, nullptr);
  uvo::iface_ptr_t<uvo::IObject> none;
  EXPECT_EQ(client->QueryInterface(0x12345678, none.put_void()), uvo::eNoInterface);
}

// Each block takes away something that creation needs. The result must be an error, and where the
// pointer is checked it must still be empty.
TEST(HttpLayerCreation, FailsWithoutItsServices) {
  {
    ClientServices services(false);  // no HTTP client factory
    uvo::iface_ptr_t<IQuorHttpClient> client;
    EXPECT_EQ(v1::HttpClient::Create(&services.locator, client.put()), uvo::eNoInterface);
    EXPECT_FALSE(client);
    // The tracer was there in this case, so the failure must leave a line.
    EXPECT_TRUE(services.Traced("quor_http_v1\t"));
  }
  {
    ClientServices services;
    services.locator.Remove(uvo::IMetaInfoProvider::Iid);
    uvo::iface_ptr_t<IQuorHttpClient> client;
    EXPECT_EQ(v1::HttpClient::Create(&services.locator, client.put()), uvo::eNoInterface);
  }
  {
    ClientServices services;
    uvo::test::TestLocator bare;  // a registry without the credentials descriptors
    bare.Set(uvo::IAllocator::Iid, &services.allocator);
    bare.Set(uvo::ITracer::Iid, &services.tracer);
    uvo::iface_ptr_t<uvo::IMetaInfoProvider> empty;
    // The extra parentheses keep the commas of the template arguments from splitting the macro's
    // own arguments.
    ASSERT_EQ((uvo::CreateObjectInstance<uvo::services::MetaInfoRegistryImpl, uvo::SimpleObjectFactory>(
                  &bare, uvo::IMetaInfoProvider::Iid, empty.put_void(), &bare)),
              uvo::sOk);
    bare.Set(uvo::IMetaInfoProvider::Iid, empty.get());
    bare.Set(pilvan::IHttpClientFactory::Iid, services.httpClientFactory.get());
    uvo::iface_ptr_t<IQuorHttpClient> client;
    // Only a negative result is required here, not a particular code.
    EXPECT_LT(v1::HttpClient::Create(&bare, client.put()), 0);
    EXPECT_FALSE(client);
  }
  {
    uvo::test::TestLocator empty;
    uvo::iface_ptr_t<IQuorHttpClient> client;
    EXPECT_EQ(v1::HttpClient::Create(&empty, client.put()), uvo::eNoInterface);
  }
}

// A name matches only at its full length, so neither a prefix nor a longer name is found. Setting
// erases the first match and appends the new header: from Content-Type, Accept, CONTENT-TYPE the
// list becomes Accept, CONTENT-TYPE, content-type.
TEST(HttpHeaders, FindIgnoresLetterCaseAndSetReplacesTheFirstMatchAtTheEnd) {
  HeaderList headers;
  headers.push_back({uvo::types::string_t("Content-Type"), uvo::types::string_t("a")});
  headers.push_back({uvo::types::string_t("Accept"), uvo::types::string_t("b")});
  headers.push_back({uvo::types::string_t("CONTENT-TYPE"), uvo::types::string_t("c")});
  EXPECT_EQ(FindHeader(headers, "content-TYPE"), headers.begin());
  EXPECT_EQ(FindHeader(headers, "Content-Typ"), headers.end());
  EXPECT_EQ(FindHeader(headers, "Content-Type2"), headers.end());

  SetHeader(headers, "content-type", "d");
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(Text(headers[0].name), "Accept");
  EXPECT_EQ(Text(headers[1].name), "CONTENT-TYPE");  // only the first match goes
  EXPECT_EQ(Text(headers[2].name), "content-type");
  EXPECT_EQ(Text(headers[2].value), "d");

  // With no match nothing is erased, and the list grows from three to four.
  SetHeader(headers, "X-New", "e");
  ASSERT_EQ(headers.size(), 4u);
  EXPECT_EQ(Text(headers[3].value), "e");
}

}  // namespace
}  // namespace quor_service::http
