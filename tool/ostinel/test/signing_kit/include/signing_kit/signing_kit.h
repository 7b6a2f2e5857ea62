#pragma once

// The signing side of the trust chain, for tests and the demo: GOST R 34.10-2012 key pairs and
// signatures (parameter set 4, 64-byte signatures) over the library's own arithmetic, key
// registries and signed objects. Nothing here is installed; private keys stay in test folders and
// the build tree. Failures throw std::runtime_error.

#include <signing_kit/serialized_tree_writer.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace signing_kit {

inline constexpr std::size_t kKeyLength = 32;  // bytes per number of parameter set 4

// Registry types, and the key type the kit gives manifest keys.
inline constexpr std::uint32_t kBaseRegistryType = 0x7ffffcu;
inline constexpr std::uint32_t kKeyRegistryType = 0x7ffffau;
inline constexpr std::uint32_t kManifestKeyType = 0x000100u;
inline constexpr std::uint32_t kRegistryVersion = 2;
inline constexpr std::uint32_t kDefaultBlockLength = 1020;

// Ids of a registry's content: the root list, its keys (header value: the public key x || y),
// the type parameter of both.
inline constexpr std::uint32_t kRegistryContentId = 0x011e0000u;
inline constexpr std::uint32_t kKeyNodeId = 0x2a1e0000u;  // plus the key's position, from 1
inline constexpr std::uint32_t kTypeParamId = 0x091e0001u;

struct KeyPair {
  Bytes privateKey;  // d, little-endian, kKeyLength bytes
  Bytes publicKey;   // x || y of d*P in short Weierstrass form, little-endian
};

// A fresh key pair from the system's random source.
KeyPair GenerateKeyPair();
// The public key of a private key.
Bytes PublicKeyOf(const Bytes& privateKey);

// r || s of a signature of a 32-byte digest (little-endian, as the library reads it), with a
// fresh random nonce.
Bytes SignDigest(const Bytes& privateKey, const Bytes& digest);

// GOST R 34.11-2012 256-bit digest.
Bytes Digest(const Bytes& data);
// The digest an object signature covers: the data's digest, then, for each name given, the digest
// of (previous digest, name) as the library chains an object's named parameters.
Bytes ObjectDigest(const Bytes& data, const std::vector<Bytes>& names = {});
// An object name as the tool attaches it: the file name in UTF-16LE with a terminating zero.
Bytes ObjectName(std::string_view fileName);

// The armour of one signature, through the library's locator.
Bytes Armour(const Bytes& signature);

struct RegistryKey {
  Bytes publicKey;
  std::uint32_t type = 0;
};

struct RegistryOptions {
  std::uint32_t version = kRegistryVersion;        // header version byte
  bool supplementary = false;                      // header bit 31
  std::uint32_t blockLength = kDefaultBlockLength; // CRC checkpoint spacing; 0 turns them off
};

// The serialized content tree of a registry of `type` listing `keys`.
Bytes RegistryTree(std::uint32_t type, const std::vector<RegistryKey>& keys);
// An unsigned registry: "QNrg", the header word, a "QNsw" stream with the framed content.
Bytes WriteRegistry(std::uint32_t type, const std::vector<RegistryKey>& keys, const RegistryOptions& options = {});
// `data` followed by the armour of its signature with `privateKey` over ObjectDigest(data, names).
Bytes SignObject(const Bytes& data, const Bytes& privateKey, const std::vector<Bytes>& names = {});
// A registry signed with `signer` (a registry carries no named parameters).
Bytes SignedRegistry(std::uint32_t type, const std::vector<RegistryKey>& keys, const Bytes& signer,
                     const RegistryOptions& options = {});

// A whole hierarchy: root registry (root key of type base), base registry signed by the root
// (base key of type key registry), key registry signed by the base key (manifest key).
struct Hierarchy {
  KeyPair root, base, manifest;
  Bytes rootRegistry, baseRegistry, keyRegistry;
};
Hierarchy GenerateHierarchy();

// File names `keygen` writes into its folder.
inline constexpr const char* kRootRegistryFile = "root.reg";
inline constexpr const char* kBaseRegistryFile = "base.reg";
inline constexpr const char* kKeyRegistryFile = "keys.reg";
inline constexpr const char* kRootKeyFile = "root.key";
inline constexpr const char* kBaseKeyFile = "base.key";
inline constexpr const char* kManifestKeyFile = "manifest.key";

// Writes the hierarchy's registries and private keys (raw bytes; key files readable by the owner
// only) into `folder`, which is created when missing.
void WriteHierarchy(const Hierarchy& hierarchy, const std::filesystem::path& folder);

// Appends the armour of `file`'s signature, its file name chained in, to the file: writes the
// signed file beside it and renames it over `file`. A symbolic link at `file` is refused.
void SignFile(const std::filesystem::path& privateKeyFile, const std::filesystem::path& file);

Bytes ReadFileBytes(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, const Bytes& bytes);

}  // namespace signing_kit
