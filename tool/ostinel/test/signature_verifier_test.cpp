/*
 * Checks Gost2012SignatureVerifier on real files in a temporary folder, and the ParamsList wrapper
 * on its own. The fixture signs content with the build's keys, writes it out and builds verifiers
 * from a base and a key registry. Verify then either fills the caller's buffer with the signed
 * content or throws, and TextOf turns the tool's exception into text to compare. All verifiers of
 * a test share one Gost2012, which reports to the fixture's tracer.
 */
#include "truv/signature_verifier.h"
#include "../signature_library/test/test_bytes.h"
#include "../signature_library/test/vectors/signed_vectors.h"

#include "exception.h"
#include "truv/exception.h"
#include "truv/gost2012.h"

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/system/base/startup_statics.h>

#include <gtest/gtest.h>
#include <pal/test_hooks.h>
#include <signature_library/objects.h>
#include <signature_library/provider.h>
#include <signing_kit/signing_kit.h>

#include "support/temp_directory.h"
#include "support/test_services.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ostinel::truv {
namespace {

using signing_kit::Bytes;

const truv_test::SignedObjectVector& kIndependent = truv_test::kSignedObject;

using truv_test::FromHex;
using truv_test::ToBytes;

uvo::types::byte_vector_t ToVector(const Bytes& bytes) {
  return uvo::types::byte_vector_t(bytes.data(), bytes.data() + bytes.size());
}

Bytes FromVector(const uvo::types::byte_vector_t& bytes) {
  return Bytes(bytes.begin(), bytes.end());
}

// Verify takes its path as UTF-16, and filesystem::path does the conversion.
std::u16string Wide(const std::string& text) {
  return std::filesystem::path(text).u16string();
}

// The text of the tool exception `call` throws; "no exception" when it throws none.
std::string TextOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const ostinel::Exception&) {
    // This takes no argument and works on the exception being handled, so it has to stay inside
    // the handler. Exceptions of other types are not caught here and fail the calling test.
    return GetCurrentExceptionText();
  }
  return "no exception";
}

// The build's own trust chain: the verifier trusts only registries chained to the root built into
// the library, so files are signed with the build's keys, and the program's two registries are the
// ones the tests verify with.
class SignatureVerifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manifest key signs the files and the base key signs the registry made in a later test,
    // so both are needed. After a skip the test body does not run, but TearDown still does.
    if (!std::filesystem::exists(KeyFile(signing_kit::kManifestKeyFile)) ||
        !std::filesystem::exists(KeyFile(signing_kit::kBaseKeyFile)))
      GTEST_SKIP() << "the build's trust anchors came without their private keys";
  }
  void TearDown() override {
    // The verifiers local to the test body are gone by now, so this should drop the last reference
    // to the Gost2012. A count of 1 then shows that nothing but the fixture still holds the
    // tracer.
    gost_.reset();
    EXPECT_EQ(tracer_.RefCount(), 1);
  }

  static std::filesystem::path KeyFile(const char* name) {
    return std::filesystem::path(OSTINEL_SIGNING_KEYS_DIR) / name;
  }
  static Bytes Key(const char* name) { return signing_kit::ReadFileBytes(KeyFile(name)); }
  static Bytes BaseRegistry() { return FromVector(uvo::system::GetSignatureKeyRegistries().first); }
  static Bytes KeyRegistry() { return FromVector(uvo::system::GetSignatureKeyRegistries().second); }

  // A file of `name` in the temporary folder: `content` signed with the build's manifest key under
  // `signedName`.
  std::string Signed(const std::string& name, const std::string& content, const std::string& signedName) {
    // The name goes into the signature separately from the name on disk. Passing two different
    // names gives a file that is intact but signed as another one.
    const Bytes file = signing_kit::SignObject(ToBytes(content), Key(signing_kit::kManifestKeyFile),
                                               {signing_kit::ObjectName(signedName)});
    signing_kit::WriteFileBytes(dir_.File(name), file);
    return dir_.File(name);
  }

  Gost2012SignatureVerifier Verifier(const Bytes& first, const Bytes& second) {
    return Gost2012SignatureVerifier(gost_, ToVector(first), ToVector(second));
  }
  Gost2012SignatureVerifier BuildVerifier() { return Verifier(BaseRegistry(), KeyRegistry()); }

  uvo::test::TempDirectory dir_;
  uvo::test::CapturingTracer tracer_;
  // Declared after tracer_ because it takes its address: members are built in this order and
  // destroyed in reverse, so the tracer outlives it.
  std::shared_ptr<Gost2012> gost_ = std::make_shared<Gost2012>(&tracer_);
};

TEST_F(SignatureVerifierTest, ASignedFileHandsBackExactlyTheBytesBeforeItsSignature) {
  const std::string text = "<Manifest productName=\"P\">\r\n</Manifest>\n";
  const std::string path = Signed("velmoss.xml", text, "velmoss.xml");
  // Bytes after the armour are neither covered nor handed back.
  signing_kit::WriteFileBytes(path, [&] {
    // The file is read back and rewritten with one extra byte, which the size computed below has
    // to allow for.
    Bytes file = signing_kit::ReadFileBytes(path);
    file.push_back('\n');
    return file;
  }());
  Gost2012SignatureVerifier verifier = BuildVerifier();

  // The old text in the buffer shows that Verify replaces what is there and does not append to it.
  uvo::types::byte_vector_t content = ToVector(ToBytes("stale"));
  verifier.Verify(Wide(path), &content);
  EXPECT_EQ(FromVector(content), ToBytes(text));
  // A null buffer asks for the check alone.
  EXPECT_NO_THROW(verifier.Verify(Wide(path), nullptr));

  const std::vector<std::string> traces = tracer_.Texts();
  // Gives the index of the first match, or traces.size() when the line is missing. The second
  // Verify call may repeat lines, but the search from the front finds the earliest.
  const auto at = [&](const std::string& line) {
    return std::find(traces.begin(), traces.end(), line) - traces.begin();
  };
  // The signature is what remains of the file after the text and the one appended newline. The
  // text here is 40 bytes long, so the position traced is 40.
  const std::size_t size = signing_kit::ReadFileBytes(path).size() - text.size() - 1;
  const std::vector<std::string> expected = {
      "Verifying Gost2012 signature of file " + path + " ...", "Gost2012 signature of file " + path + " is OK",
      "Finding signature position ...", "Signature position: " + std::to_string(text.size()),
      "Signature size: " + std::to_string(size)};
  // The order matters as much as the lines: the signature must be reported OK before its position
  // is looked up to split off the content.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_LT(static_cast<std::size_t>(at(expected[i])), traces.size()) << expected[i];
    if (i > 0) {
      EXPECT_LT(at(expected[i - 1]), at(expected[i])) << expected[i];
    }
  }
}

TEST_F(SignatureVerifierTest, ASignatureOverNothingHandsBackAnEmptyContent) {
  const std::string path = Signed("empty.xml", "", "empty.xml");
  // The signature starts at position 0 here, and the buffer must end up empty instead of keeping
  // its old text.
  uvo::types::byte_vector_t content = ToVector(ToBytes("stale"));
  BuildVerifier().Verify(Wide(path), &content);
  EXPECT_TRUE(content.empty());
}

TEST_F(SignatureVerifierTest, ChangedContentAnotherNameOrNoSignatureIsAnInvalidSignature) {
  const std::string text = "<Manifest productName=\"P\"/>";
  const std::string invalid = "Invalid signature: Not all objects from the given list were verified successfully";
  Gost2012SignatureVerifier verifier = BuildVerifier();

  const std::string path = Signed("velmoss.xml", text, "velmoss.xml");
  Bytes changed = signing_kit::ReadFileBytes(path);
  // Byte 12 is the "o" of productName, well before the signature. Flipping its lowest bit turns
  // 0x6F into 0x6E, an "n", so the content changes while the signature stays intact.
  changed[12] ^= 0x01;
  signing_kit::WriteFileBytes(dir_.File("changed.xml"), changed);
  // The content and signature match, but the signature names velmoss.xml while the file on disk is
  // called renamed.xml.
  Signed("renamed.xml", text, "velmoss.xml");
  signing_kit::WriteFileBytes(dir_.File("plain.xml"), ToBytes(text));

  for (const char* name : {"changed.xml", "renamed.xml", "plain.xml"}) {
    uvo::types::byte_vector_t content = ToVector(ToBytes("stale"));
    EXPECT_EQ(TextOf([&] { verifier.Verify(Wide(dir_.File(name)), &content); }), invalid) << name;
    // Nothing of an unverified file is handed out.
    EXPECT_EQ(FromVector(content), ToBytes("stale")) << name;
  }
}

TEST_F(SignatureVerifierTest, AnEmptyFileFailsAsAnObjectAndAMissingOneAsAFrameworkResult) {
  // A file of zero bytes fails earlier than one that merely lacks a signature: it is refused when
  // it is added to the parameter list, hence the different text.
  signing_kit::WriteFileBytes(dir_.File("empty.xml"), {});
  Gost2012SignatureVerifier verifier = BuildVerifier();
  EXPECT_EQ(TextOf([&] { verifier.Verify(Wide(dir_.File("empty.xml")), nullptr); }),
            "Can't add object to TRUV parameters list: Some parameters of function call are invalid. In most cases - "
            "pointers to buffer and sizes are 0");
  // TextOf would not do here, since the failure to open the file is expected as the framework's
  // exception type.
  EXPECT_THROW(verifier.Verify(Wide(dir_.File("missing.xml")), nullptr), uvo::CheckResultFailedException);
}

TEST_F(SignatureVerifierTest, RegistriesThatAreMissingOrDoNotChainToTheRootAreRefused) {
  const std::string path = Signed("velmoss.xml", "<Manifest/>", "velmoss.xml");
  const Bytes base = BaseRegistry();
  const Bytes keys = KeyRegistry();
  // A hierarchy of its own: its base registry is not signed by the build's root.
  const signing_kit::Hierarchy stranger = signing_kit::GenerateHierarchy();

  // The cases fail at successive stages: registering the keys, preparing the registry set, then
  // checking the signature. Where only the start of the text is compared, the library's own
  // wording after it is left open.
  EXPECT_EQ(TextOf([&] {
              Verifier({}, keys).Verify(Wide(path), nullptr);
            }).rfind("Can't register keys in TRUV parameters list: ", 0),
            0u);
  // The base registry is genuine, but given twice it leaves no key registry to find.
  EXPECT_EQ(TextOf([&] { Verifier(base, base).Verify(Wide(path), nullptr); }),
            "Can't prepare registry set: Registry for operation couldn't be found");
  // These two registries fit each other, so what fails is the link from their base to the built-in
  // root.
  EXPECT_EQ(TextOf([&] {
              Verifier(stranger.baseRegistry, stranger.keyRegistry).Verify(Wide(path), nullptr);
            }).rfind("Can't prepare registry set: ", 0),
            0u);
  // The stranger's manifest key is not among the build's keys.
  signing_kit::WriteFileBytes(dir_.File("other.xml"),
                              signing_kit::SignObject(ToBytes("<Manifest/>"), stranger.manifest.privateKey,
                                                      {signing_kit::ObjectName("other.xml")}));
  EXPECT_EQ(TextOf([&] {
              Verifier(base, keys).Verify(Wide(dir_.File("other.xml")), nullptr);
            }).rfind("Invalid signature: ", 0),
            0u);
}

// A key registry that lists the independent signer's key, signed by the build's base key, so that
// a signature no code of ours made passes the whole verifier.
TEST_F(SignatureVerifierTest, AnIndependentSignatureVerifiesUnderItsFileNameWhateverThePathLooksLike) {
  // The base registry stays the build's own, so the chain runs root, base registry, this key
  // registry, and then the independent key, listed as a manifest key.
  const Bytes keys = signing_kit::SignedRegistry(signing_kit::kKeyRegistryType,
                                                 {{FromHex(kIndependent.key), signing_kit::kManifestKeyType}},
                                                 Key(signing_kit::kBaseKeyFile));
  Gost2012SignatureVerifier verifier = Verifier(BaseRegistry(), keys);
  const Bytes content = FromHex(kIndependent.content);
  Bytes file = content;
  // The vector holds the bare signature, and Armour wraps it in the form that is appended to a
  // file.
  const Bytes armour = signing_kit::Armour(FromHex(kIndependent.signature));
  file.insert(file.end(), armour.begin(), armour.end());
  // The signature covers this name, so the file must be stored under it. If the vector changed,
  // the test would stop here and not at a puzzling verification failure.
  ASSERT_EQ(std::u16string(kIndependent.name), u"velmoss.xml");
  signing_kit::WriteFileBytes(dir_.File("velmoss.xml"), file);
  signing_kit::WriteFileBytes(dir_.File("other.xml"), file);

  // Q: stands for the temporary folder while this object lives. "Q:velmoss.xml" has no slash, so
  // the file name has to be taken from after the colon.
  const pal::test::ScopedDriveMapping drive('Q', dir_.Path());
  // A bare file name is read from the current folder, given back whatever happens.
  struct CurrentFolder {
    explicit CurrentFolder(const std::string& folder) { std::filesystem::current_path(folder); }
    ~CurrentFolder() { std::filesystem::current_path(previous); }
    // Its initialiser runs before the constructor body, so it records the old folder before the
    // change. Being local to the test, the object also leaves the temporary folder before the
    // fixture's dir_ is destroyed.
    const std::filesystem::path previous = std::filesystem::current_path();
  } const current(dir_.Path());
  for (const std::u16string& path : {std::u16string(dir_.WideFile("velmoss.xml")), std::u16string(u"Q:velmoss.xml"),
                                     std::u16string(u"velmoss.xml"), Wide(dir_.File("velmoss.xml"))}) {
    uvo::types::byte_vector_t read;
    EXPECT_NO_THROW(verifier.Verify(path, &read));
    EXPECT_EQ(FromVector(read), content);
  }
  // The bytes are the same as those just accepted, so only the file name can make this fail.
  EXPECT_EQ(TextOf([&] { verifier.Verify(u"Q:other.xml", nullptr); }).rfind("Invalid signature: ", 0), 0u);
}

TEST(ParamsList, AddsABufferObjectNamedByItsFileNameWithTheTerminator) {
  const Gost2012 gost(nullptr);  // installs the library's hooks
  ParamsList list;
  const uvo::types::byte_vector_t data = ToVector(ToBytes("data"));
  // "a.xml" has five characters, and the length of 6 takes in the terminating null as well.
  list.AddObject(data, std::u16string_view(u"a.xml", 6));
  list.AddObject(data, {});
  EXPECT_EQ(TRUV_GetParListError(list.Get()), TRUV_OK);

  // The names each buffer object carries, whatever indexes the library chose.
  std::vector<std::vector<Bytes>> names;
  for (TRUV_PARLIST* child = TRUV_GetFirstChild(list.Get()); child != nullptr; child = TRUV_GetNextSibling(child)) {
    // The mask drops the low 16 bits, where the index sits, and the top bit, leaving the kind of
    // object to compare. Parameter ids below are masked the same way.
    EXPECT_EQ(TRUV_GetParListType(child) & 0x7FFF0000u, TRUV_ID_BUFFER_OBJECT);
    names.emplace_back();
    for (const TRUV_PARAM* param = TRUV_GetFirstParam(child); param != nullptr; param = TRUV_GetNextParam(param)) {
      if ((TRUV_GetParamId(param) & 0x7FFF0000u) != TRUV_ID_OBJECT_NAME) continue;
      std::uint32_t size = 0;
      const std::uint8_t* bytes = TRUV_GetParamBuffer(param, &size);
      names.back().push_back(bytes == nullptr ? Bytes{} : Bytes(bytes, bytes + size));
    }
  }
  // Sorting makes the result independent of the order in which the children are listed. The object
  // without names sorts first.
  std::sort(names.begin(), names.end());
  // An empty name must add no name parameter at all: the inner list is empty, not a list holding
  // one empty name.
  EXPECT_EQ(names, (std::vector<std::vector<Bytes>>{{}, {signing_kit::ObjectName("a.xml")}}));

  // Empty data is refused even with a name, with the same text that Verify gives for an empty
  // file.
  EXPECT_EQ(TextOf([&] { list.AddObject({}, u"a"); }),
            "Can't add object to TRUV parameters list: Some parameters of function call are invalid. In most cases - "
            "pointers to buffer and sizes are 0");
}

}  // namespace
}  // namespace ostinel::truv
