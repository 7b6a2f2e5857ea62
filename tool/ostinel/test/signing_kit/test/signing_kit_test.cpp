/*
 * Checks the kit against the library that has to accept its output: signatures go through the
 * provider, armours through the locator and registries through the stream reader. The fixture's
 * helpers take a signed object apart again, and most tests pair an accepted signature with a
 * changed digest, name or key that must be refused. One test uses a vector signed elsewhere. The
 * later ones look at the hierarchy in the build's key folder, at the registries stored at startup
 * and at the command line program, run through the shell.
 */
#include <signing_kit/signing_kit.h>
#include "vectors/signed_vectors.h"

#include <signature_library/armour.h>
#include <signature_library/stream.h>

#include <component/uvo/system/base/startup_statics.h>
#include <support/temp_directory.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "provider_fixture.h"
#include "root_registry.h"

namespace {

using signing_kit::Bytes;

const truv_test::SignedObjectVector& kIndependent = truv_test::kSignedObject;

class SigningKitTest : public truv_test::ProviderTest {
 protected:
  // Returns the provider's result unjudged, so that a test can ask for acceptance or for one
  // particular error.
  TRUV_RESULT Verify(const Bytes& signature, const Bytes& digest, const Bytes& key) {
    return TRUV_Gost2012Provider.VerifySignatureValue(
        instance_, signature.data(), static_cast<std::uint32_t>(signature.size()), digest.data(),
        static_cast<std::uint32_t>(digest.size()), key.data(), static_cast<std::uint32_t>(key.size()));
  }

  // The single signature of a signed object's armour, which must start right after `dataSize`.
  Bytes ArmouredSignature(const Bytes& signedData, std::size_t dataSize) {
    const TRUV_SIGNATURE_LOCATOR* locator = TRUV_Gost2012SignatureLocator();
    const std::uint8_t* start = nullptr;
    std::size_t total = 0;
    EXPECT_EQ(locator->LocateSignature(signedData.data(), signedData.size(), &start, &total), TRUV_OK);
    // ASSERT macros only work in functions returning void, so the helper records the failure with
    // EXPECT and leaves by hand before it would use a null pointer.
    if (start == nullptr) return {};
    EXPECT_EQ(static_cast<std::size_t>(start - signedData.data()), dataSize);
    Bytes signature(TRUV_SIGNATURE_SIZE);
    EXPECT_EQ(locator->DecodeSignature(start, total, signature.data(), signature.size()), TRUV_OK);
    return signature;
  }

  struct Key {
    Bytes publicKey;
    std::uint32_t type;
  };
  struct Content {
    std::uint32_t type = 0;
    std::vector<Key> keys;
  };
  // Reads a registry's body the way the library reads key registries: the stream between the
  // header and the armour.
  Content ReadBack(const Bytes& registry) {
    Content content;
    const TRUV_SIGNATURE_LOCATOR* locator = TRUV_Gost2012SignatureLocator();
    const std::uint8_t* armour = nullptr;
    std::size_t total = 0;
    EXPECT_EQ(locator->LocateSignature(registry.data(), registry.size(), &armour, &total), TRUV_OK);
    const std::size_t end = armour == nullptr ? registry.size() : static_cast<std::size_t>(armour - registry.data());
    // The first 8 bytes are the "QNrg" mark and the header word; the serialized stream begins
    // right behind them.
    EXPECT_GT(end, 8u);
    if (end <= 8) return content;
    TRUV_PARLIST* tree = nullptr;
    EXPECT_EQ(TRUV_ReadSerializedStream(registry.data() + 8, end - 8, &tree), TRUV_OK);
    if (tree == nullptr) return content;
    EXPECT_EQ(TRUV_GetParListType(tree), signing_kit::kRegistryContentId);
    content.type = static_cast<std::uint32_t>(TRUV_GetParamScalar(TRUV_FindParam(tree, signing_kit::kTypeParamId)));
    for (TRUV_PARLIST* key = TRUV_GetFirstChild(tree); key != nullptr; key = TRUV_GetNextSibling(key)) {
      std::uint32_t size = 0;
      // Parameter 0 of a node is its header value, here the public key. A missing one becomes an
      // empty buffer, which then fails the caller's comparison instead of crashing.
      const std::uint8_t* value = TRUV_GetParamBuffer(TRUV_FindParam(key, 0), &size);
      content.keys.push_back(
          {value == nullptr ? Bytes{} : Bytes(value, value + size),
           static_cast<std::uint32_t>(TRUV_GetParamScalar(TRUV_FindParam(key, signing_kit::kTypeParamId)))});
    }
    // The values were copied into content, so the tree can go before it is returned.
    TRUV_DeleteParList(tree);
    return content;
  }

  // Puts the little-endian word after the mark together: 02 FA FF 7F reads as 0x7ffffa02. The
  // registry must have at least 8 bytes.
  static std::uint32_t HeaderWord(const Bytes& registry) {
    return static_cast<std::uint32_t>(registry[4] | registry[5] << 8 | registry[6] << 16 | registry[7] << 24);
  }
};

TEST_F(SigningKitTest, KitSignaturesVerifyThroughTheProvider) {
  const signing_kit::KeyPair pair = signing_kit::GenerateKeyPair();
  ASSERT_EQ(pair.privateKey.size(), signing_kit::kKeyLength);
  EXPECT_EQ(signing_kit::PublicKeyOf(pair.privateKey), pair.publicKey);
  const Bytes digest = signing_kit::Digest(truv_test::ToBytes("signed by the kit"));
  const Bytes first = signing_kit::SignDigest(pair.privateKey, digest);
  const Bytes second = signing_kit::SignDigest(pair.privateKey, digest);
  EXPECT_NE(first, second) << "every signature takes a fresh nonce";
  EXPECT_EQ(Verify(first, digest, pair.publicKey), TRUV_OK);
  EXPECT_EQ(Verify(second, digest, pair.publicKey), TRUV_OK);

  Bytes otherDigest = digest;
  // A single flipped bit is enough to make the signature invalid.
  otherDigest[0] ^= 1;
  EXPECT_EQ(Verify(first, otherDigest, pair.publicKey), TRUV_ERR_INVALID_SIGNATURE);
  EXPECT_EQ(Verify(first, digest, signing_kit::GenerateKeyPair().publicKey), TRUV_ERR_INVALID_SIGNATURE);
  // A digest that reduces to zero modulo q is signed as 1, as the verifier reads it.
  const Bytes zero(32, 0);
  EXPECT_EQ(Verify(signing_kit::SignDigest(pair.privateKey, zero), zero, pair.publicKey), TRUV_OK);
}

TEST_F(SigningKitTest, RefusesMalformedKeysAndDigests) {
  // SignDigest looks at the digest's length first, so the key cases need a well-formed digest to
  // get as far as the key checks.
  const Bytes digest(32, 7);
  EXPECT_THROW(signing_kit::SignDigest(Bytes(31, 1), digest), std::runtime_error);
  // Zero lies below the permitted range of 1 to q-1, and the next case lies above it.
  EXPECT_THROW(signing_kit::SignDigest(Bytes(32, 0), digest), std::runtime_error);
  EXPECT_THROW(signing_kit::SignDigest(Bytes(32, 0xFF), digest), std::runtime_error);  // above q
  EXPECT_THROW(signing_kit::SignDigest(signing_kit::GenerateKeyPair().privateKey, Bytes(31, 1)), std::runtime_error);
}

// The kit's object digest and name agree with a file signed by independent tools; a shared
// fault of kit and library could not hide there.
TEST_F(SigningKitTest, ObjectDigestMatchesAnIndependentSigner) {
  const std::u16string name = kIndependent.name;
  // Narrowing each UTF-16 unit to a char keeps the name intact only because it is plain ASCII.
  const Bytes wide = signing_kit::ObjectName(std::string(name.begin(), name.end()));
  // Two bytes for each unit, plus one more unit for the terminator.
  ASSERT_EQ(wide.size(), 2 * (name.size() + 1));
  EXPECT_EQ(wide[0], name[0]);
  EXPECT_EQ(wide[wide.size() - 2], 0);
  const Bytes content = truv_test::FromHex(kIndependent.content);
  const Bytes key = truv_test::FromHex(kIndependent.key);
  const Bytes signature = truv_test::FromHex(kIndependent.signature);
  EXPECT_EQ(Verify(signature, signing_kit::ObjectDigest(content, {wide}), key), TRUV_OK);
  // The same signature without the name must fail, which shows that the name really enters the
  // digest.
  EXPECT_EQ(Verify(signature, signing_kit::ObjectDigest(content), key), TRUV_ERR_INVALID_SIGNATURE);

  // Non-ASCII names become UTF-16, surrogate pairs included.
  EXPECT_EQ(signing_kit::ObjectName("\xC3\xA9\xF0\x9F\x98\x80"), (Bytes{0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}));
  // A lead byte that announces one more byte than the string has.
  EXPECT_THROW(signing_kit::ObjectName("\xC3"), std::runtime_error);
}

TEST_F(SigningKitTest, SignedObjectCarriesTheArmourOfItsNamedDigest) {
  const signing_kit::KeyPair pair = signing_kit::GenerateKeyPair();
  const Bytes data = truv_test::ToBytes("<manifest/>\n");
  const Bytes name = signing_kit::ObjectName("manifest.xml");
  const Bytes signedData = signing_kit::SignObject(data, pair.privateKey, {name});
  // The data grows by exactly the fixed armour size, and the next check shows that its own bytes
  // stay untouched in front.
  ASSERT_EQ(signedData.size(), data.size() + TRUV_ARMOUR_MIN_SIZE);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), signedData.begin()));
  const Bytes signature = ArmouredSignature(signedData, data.size());
  EXPECT_EQ(Verify(signature, signing_kit::ObjectDigest(data, {name}), pair.publicKey), TRUV_OK);
  // Same data and same key under another name: the signature is bound to the name it was made for.
  EXPECT_EQ(
      Verify(signature, signing_kit::ObjectDigest(data, {signing_kit::ObjectName("renamed.xml")}), pair.publicKey),
      TRUV_ERR_INVALID_SIGNATURE);
}

TEST_F(SigningKitTest, RegistriesReadBackWithTheirHeaderAndKeys) {
  const signing_kit::KeyPair signer = signing_kit::GenerateKeyPair();
  const Bytes first = signing_kit::GenerateKeyPair().publicKey;
  const Bytes second = signing_kit::GenerateKeyPair().publicKey;
  struct Case {
    std::uint32_t type;
    std::vector<signing_kit::RegistryKey> keys;
    signing_kit::RegistryOptions options;
  };
  // In the second case the tree has 17 bytes for the root, 83 for each key and 1 to close the
  // group, 184 in all. With the 10 header bytes that makes nine blocks of 20 and 14 bytes over, so
  // checkpoints fall in the middle of the 64-byte keys and the reader has to step across them.
  const Case cases[] = {
      {signing_kit::kKeyRegistryType, {{first, signing_kit::kManifestKeyType}}, {}},
      {0x000123u, {{first, 5}, {second, 6}}, {3, true, 20}},  // siblings, tight checkpoints, version 3
      {signing_kit::kBaseRegistryType, {}, {2, false, 0}},    // no keys, no checkpoints
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const Bytes registry = signing_kit::SignedRegistry(c.type, c.keys, signer.privateKey, c.options);
    ASSERT_GT(registry.size(), 8u);
    EXPECT_EQ(Bytes(registry.begin(), registry.begin() + 4), truv_test::ToBytes("QNrg"));
    EXPECT_EQ(HeaderWord(registry), c.options.version | c.type << 8 | (c.options.supplementary ? 0x80000000u : 0u));
    const Content content = ReadBack(registry);
    EXPECT_EQ(content.type, c.type);
    ASSERT_EQ(content.keys.size(), c.keys.size());
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      EXPECT_EQ(content.keys[i].publicKey, c.keys[i].publicKey);
      EXPECT_EQ(content.keys[i].type, c.keys[i].type);
    }
    // The signature covers everything before the armour. A registry has no named parameters, so
    // the plain digest of its body is the one to verify.
    const Bytes body(registry.begin(), registry.end() - static_cast<std::ptrdiff_t>(TRUV_ARMOUR_MIN_SIZE));
    EXPECT_EQ(Verify(ArmouredSignature(registry, body.size()), signing_kit::Digest(body), signer.publicKey), TRUV_OK);
  }
}

// The build's own hierarchy: the root the library embeds, the chain root -> base -> keys, and
// the private key that tests sign manifests with.
TEST_F(SigningKitTest, BuildHierarchyChainsFromTheEmbeddedRoot) {
  const std::filesystem::path folder = OSTINEL_SIGNING_KEYS_DIR;
  const Bytes root = signing_kit::ReadFileBytes(folder / signing_kit::kRootRegistryFile);
  // The root compiled into the library must match the file byte for byte, or the rest of the chain
  // would be checked against a different anchor.
  ASSERT_EQ(Bytes(truv::kRootRegistry, truv::kRootRegistry + truv::kRootRegistrySize), root);
  // The comparison above needs only the public registries, so it has already run when a folder
  // without private keys skips the rest.
  if (!std::filesystem::exists(folder / signing_kit::kManifestKeyFile))
    GTEST_SKIP() << "the anchors folder holds no private keys";

  // Cuts the fixed-size armour off the end and verifies it over what remains.
  auto signedBy = [&](const Bytes& registry, const Bytes& key) {
    const Bytes body(registry.begin(), registry.end() - static_cast<std::ptrdiff_t>(TRUV_ARMOUR_MIN_SIZE));
    return Verify(ArmouredSignature(registry, body.size()), signing_kit::Digest(body), key);
  };
  const Content rootContent = ReadBack(root);
  ASSERT_EQ(rootContent.keys.size(), 1u);
  // The type of a listed key names the kind of registry it may sign: the root's key is for base
  // registries, the base key below for key registries.
  EXPECT_EQ(rootContent.keys[0].type, signing_kit::kBaseRegistryType);

  const Bytes base = signing_kit::ReadFileBytes(folder / signing_kit::kBaseRegistryFile);
  // Version 2 and type 0x7ffffc make 0x7ffffc02. Bit 31 is clear, so the registry is not
  // supplementary.
  EXPECT_EQ(HeaderWord(base), 2u | signing_kit::kBaseRegistryType << 8);
  EXPECT_EQ(signedBy(base, rootContent.keys[0].publicKey), TRUV_OK);
  const Content baseContent = ReadBack(base);
  ASSERT_EQ(baseContent.keys.size(), 1u);
  EXPECT_EQ(baseContent.keys[0].type, signing_kit::kKeyRegistryType);

  const Bytes keys = signing_kit::ReadFileBytes(folder / signing_kit::kKeyRegistryFile);
  EXPECT_EQ(HeaderWord(keys), 2u | signing_kit::kKeyRegistryType << 8);
  EXPECT_EQ(signedBy(keys, baseContent.keys[0].publicKey), TRUV_OK);
  // The root key must not verify the key registry directly, so the base registry is a link the
  // chain cannot do without.
  EXPECT_EQ(signedBy(keys, rootContent.keys[0].publicKey), TRUV_ERR_INVALID_SIGNATURE);
  const Content keysContent = ReadBack(keys);
  ASSERT_EQ(keysContent.keys.size(), 1u);
  EXPECT_EQ(keysContent.keys[0].type, signing_kit::kManifestKeyType);
  // Ties the private key on disk to the public key in the registry. Were they from different runs,
  // manifests signed with it would not verify against this chain.
  EXPECT_EQ(signing_kit::PublicKeyOf(signing_kit::ReadFileBytes(folder / signing_kit::kManifestKeyFile)),
            keysContent.keys[0].publicKey);
  // Looks only at the group and other bits; the owner's bits are masked out.
  EXPECT_EQ((std::filesystem::status(folder / signing_kit::kManifestKeyFile).permissions() &
             (std::filesystem::perms::group_all | std::filesystem::perms::others_all)),
            std::filesystem::perms::none);
}

// The program's two registries reach the framework before main.
TEST_F(SigningKitTest, ProgramRegistriesAreStoredAtStartup) {
  const std::filesystem::path folder = OSTINEL_SIGNING_KEYS_DIR;
  // Nothing in this test stores the registries, so finding them here means that startup code did.
  const uvo::system::SignatureKeyRegistries& stored = uvo::system::GetSignatureKeyRegistries();
  EXPECT_EQ(Bytes(stored.first.begin(), stored.first.end()),
            signing_kit::ReadFileBytes(folder / signing_kit::kBaseRegistryFile));
  EXPECT_EQ(Bytes(stored.second.begin(), stored.second.end()),
            signing_kit::ReadFileBytes(folder / signing_kit::kKeyRegistryFile));
}

// The program: keygen writes a hierarchy, sign appends the armour of the file under its name.
TEST_F(SigningKitTest, ProgramMakesKeysAndSignsFiles) {
  uvo::test::TempDirectory temp;
  const std::string kit = OSTINEL_SIGNING_KIT;
  // Nothing has made the "keys" folder yet; keygen creates it. The single quotes keep the shell
  // from splitting the path.
  ASSERT_EQ(std::system((kit + " keygen '" + temp.File("keys") + "'").c_str()), 0);
  const std::filesystem::path keys = temp.File("keys");
  const Bytes data = truv_test::ToBytes("<manifest/>\n");
  signing_kit::WriteFileBytes(temp.File("signed.xml"), data);
  ASSERT_EQ(std::system((kit + " sign '" + (keys / signing_kit::kManifestKeyFile).string() + "' '" +
                         temp.File("signed.xml") + "'")
                            .c_str()),
            0);
  const Bytes signedData = signing_kit::ReadFileBytes(temp.File("signed.xml"));
  const Bytes publicKey = signing_kit::PublicKeyOf(signing_kit::ReadFileBytes(keys / signing_kit::kManifestKeyFile));
  // The program was given a full path, but the name to verify with is the bare file name.
  EXPECT_EQ(Verify(ArmouredSignature(signedData, data.size()),
                   signing_kit::ObjectDigest(data, {signing_kit::ObjectName("signed.xml")}), publicKey),
            TRUV_OK);
  // The private key file and the key registry must come from the same generated pair.
  EXPECT_EQ(ReadBack(signing_kit::ReadFileBytes(keys / signing_kit::kKeyRegistryFile)).keys.at(0).publicKey, publicKey);

  // The key is read before the file is touched, so a missing key must give a non-zero exit and
  // change nothing.
  EXPECT_NE(
      std::system(
          (kit + " sign '" + temp.File("missing.key") + "' '" + temp.File("signed.xml") + "' 2>/dev/null").c_str()),
      0);
  EXPECT_EQ(signing_kit::ReadFileBytes(temp.File("signed.xml")), signedData) << "a failed signing leaves the file";
  // Without a command the program prints its usage and exits with 2.
  EXPECT_NE(std::system((kit + " 2>/dev/null").c_str()), 0);
}

}  // namespace
