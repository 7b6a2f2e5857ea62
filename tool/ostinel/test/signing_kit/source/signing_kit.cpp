/*
 * Makes GOST key pairs and signatures, and builds registries and signed files from them. A
 * registry's key tree is serialized, framed, wrapped and put behind a header word; SignObject then
 * digests those bytes with any names, signs the digest and appends the armour. The curve
 * arithmetic runs in a Work, which each public entry that touches a private scalar creates for
 * itself, so no key state outlives a call. The one state shared with the library is its pair of
 * allocation hooks, which Armour borrows and gives back. Failures found here go through Fail as
 * std::runtime_error.
 */
#include <signing_kit/signing_kit.h>

#include <signature_library/armour.h>
#include <signature_library/gost2012_hash.h>
#include <signature_library/truv.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/system/file/file_io.h>
#include <component/uvo/text/utf8.h>

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "gost2012.h"
#include "multiprecision.h"

namespace signing_kit {
namespace {

constexpr int kParamSet = 4;
constexpr std::size_t kWords = kKeyLength / sizeof(MpWord);
using Number = MpWord[kMpMaxWords];

void Fail(const std::string& what) { throw std::runtime_error("signing kit: " + what); }

// Called while an error message is being put together, so text that cannot be converted gives a
// fallback instead of a second failure.
std::string ResultText(uvo::result_t result) {
  std::string text;
  if (UVO_FAILED(uvo::text::Utf16ToUtf8(uvo::FormatResultCode(result).view(), text))) return "unknown error";
  return text;
}

void RandomBytes(std::uint8_t* out, std::size_t size) {
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on from where it stopped until the buffer is full.
  while (size > 0) {
    const ssize_t got = getrandom(out, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail("no random bytes from the system");
    }
    out += got;
    size -= static_cast<std::size_t>(got);
  }
}

// The curve and a work area; wiped when done, as it holds secrets.
struct Work {
  Work() : verifier(std::make_unique<Gost2012Verifier>()) {
    std::memset(verifier.get(), 0, sizeof(Gost2012Verifier));
    if (Gost2012SelectParamSet(kParamSet, &verifier->curve) != 1) Fail("parameter set unavailable");
  }
  // The destructor body runs before the unique_ptr member releases the memory, so the wipe still
  // writes to a live block.
  ~Work() { TRUV_Wipe(verifier.get(), sizeof(Gost2012Verifier)); }
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;

  const MpWord* q() const { return verifier->curve.q; }
  MpScratch* scratch() { return &verifier->scratch; }

  std::unique_ptr<Gost2012Verifier> verifier;
};

// Copies exactly kKeyLength bytes, so callers check the size first. The words above them are
// cleared because a Number can be wider than a key.
void Load(MpWord* out, const Bytes& bytes) {
  std::memset(out, 0, sizeof(Number));
  std::memcpy(out, bytes.data(), kKeyLength);
}

// A uniform scalar in 1..q-1; q of the 256-bit sets lies just above 2^254 or 2^255.
void RandomScalar(Work& work, MpWord* out) {
  // Draws again until the value fits, since reducing a larger draw modulo q would favour some
  // scalars over others.
  for (;;) {
    std::memset(out, 0, sizeof(Number));
    RandomBytes(reinterpret_cast<std::uint8_t*>(out), kKeyLength);
    // Finds the bit length of q's top word. Masking the draw to that length keeps rejections at
    // about half: with q just above 2^254, top ends at 63 and draws stay below 2^255.
    unsigned top = 64;
    while (top > 0 && ((work.q()[kWords - 1] >> (top - 1)) & 1) == 0) --top;
    if (top < 64) out[kWords - 1] &= (MpWord{1} << top) - 1;
    if (!MpIsZero(out, kWords) && MpCompare(out, work.q(), kWords) < 0) return;
  }
}

// Hands the words of d over as bytes, which is the little-endian form on a little-endian host. x
// fills the first half of the key and y the second.
Bytes PublicKey(Work& work, const MpWord* d) {
  Bytes key(2 * kKeyLength);
  if (Gost2012MultiplyBase(work.verifier.get(), reinterpret_cast<const std::uint8_t*>(d), key.data(),
                           key.data() + kKeyLength) != 1)
    Fail("public key not computed");
  return key;
}

// Also loads the key into d, so a caller may use d once this returns. The size test has to come
// before Load, which reads 32 bytes regardless.
void CheckPrivateKey(Work& work, const Bytes& privateKey, MpWord* d) {
  if (privateKey.size() != kKeyLength) Fail("a private key has 32 bytes");
  Load(d, privateKey);
  if (MpIsZero(d, kWords) || MpCompare(d, work.q(), kWords) >= 0) Fail("private key out of range");
}

void Put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

KeyPair GenerateKeyPair() {
  Work work;
  Number d;
  RandomScalar(work, d);
  KeyPair pair;
  pair.privateKey.assign(reinterpret_cast<const std::uint8_t*>(d), reinterpret_cast<const std::uint8_t*>(d) + kKeyLength);
  pair.publicKey = PublicKey(work, d);
  TRUV_Wipe(d, sizeof(d));
  return pair;
}

Bytes PublicKeyOf(const Bytes& privateKey) {
  Work work;
  Number d;
  CheckPrivateKey(work, privateKey, d);
  Bytes key = PublicKey(work, d);
  TRUV_Wipe(d, sizeof(d));
  return key;
}

// Computes s = r*d + k*e mod q, where e is the digest mod q, k the nonce and r the x coordinate of
// k*P mod q. The digest's length is checked before the key.
Bytes SignDigest(const Bytes& privateKey, const Bytes& digest) {
  if (digest.size() != kKeyLength) Fail("a digest has 32 bytes");
  Work work;
  Number d, alpha, e, k, x, r, s, rd, ke;
  CheckPrivateKey(work, privateKey, d);
  Load(alpha, digest);
  int ok = LongDivide(nullptr, e, alpha, kWords, work.q(), kWords, work.scratch());
  // With e at zero the nonce would drop out of s, leaving s = r*d, and d could be computed from
  // the signature alone.
  if (MpIsZero(e, kWords)) e[0] = 1;
  Bytes signature(2 * kKeyLength);
  // A zero r or s starts another round with a new nonce. A failed arithmetic call clears ok, which
  // ends the loop and leads to Fail after the wipe.
  for (bool done = false; ok && !done;) {
    RandomScalar(work, k);
    // The y coordinate is not needed; the first half of the signature buffer merely gives it a
    // place until r overwrites it.
    ok &= Gost2012MultiplyBase(work.verifier.get(), reinterpret_cast<const std::uint8_t*>(k),
                               reinterpret_cast<std::uint8_t*>(x), signature.data());
    // x was never initialised, and only its low 32 bytes hold the coordinate, so the rest is
    // cleared before x is used as a number.
    std::memset(reinterpret_cast<std::uint8_t*>(x) + kKeyLength, 0, sizeof(x) - kKeyLength);
    ok &= LongDivide(nullptr, r, x, kWords, work.q(), kWords, work.scratch());
    if (!ok || MpIsZero(r, kWords)) continue;
    ok &= ModMul(rd, r, d, work.q(), kKeyLength, kMpReduceGeneral, work.scratch());
    ok &= ModMul(ke, k, e, work.q(), kKeyLength, kMpReduceGeneral, work.scratch());
    ok &= ModAdd(s, rd, ke, work.q(), kKeyLength);
    if (!ok || MpIsZero(s, kWords)) continue;
    std::memcpy(signature.data(), r, kKeyLength);
    std::memcpy(signature.data() + kKeyLength, s, kKeyLength);
    done = true;
  }
  // k has to go as well as d: whoever knows k can solve s = r*d + k*e for d. The products rd and
  // ke give the same away.
  for (MpWord* secret : {d, k, rd, ke}) TRUV_Wipe(secret, sizeof(Number));
  if (!ok) Fail("signature not computed");
  return signature;
}

Bytes Digest(const Bytes& data) {
  std::size_t size = 0;
  // This first call passes no state and only asks how many bytes the context needs.
  Gost2012HashInit(nullptr, &size, 256, nullptr);
  // Elements of max_align_t give the context suitable alignment. The extra one covers the
  // division's remainder: 100 bytes in 32-byte elements become 4 elements, or 128 bytes.
  std::vector<std::max_align_t> state(size / sizeof(std::max_align_t) + 1);
  Gost2012HashContext* context = nullptr;
  Bytes digest(kKeyLength);
  if (Gost2012HashInit(state.data(), &size, 256, &context) != 0 || context == nullptr ||
      Gost2012HashUpdate(context, data.data(), data.size()) != 0 ||
      Gost2012HashFinal(context, digest.data(), digest.size()) != 0)
    Fail("hash failed");
  return digest;
}

// For names a and b the result is H(H(H(data) || a) || b), so their order matters. An empty name
// is skipped and leaves the digest as it was.
Bytes ObjectDigest(const Bytes& data, const std::vector<Bytes>& names) {
  Bytes digest = Digest(data);
  for (const Bytes& name : names) {
    if (name.empty()) continue;
    Bytes chained = digest;
    chained.insert(chained.end(), name.begin(), name.end());
    digest = Digest(chained);
  }
  return digest;
}

Bytes ObjectName(std::string_view fileName) {
  Bytes out;
  auto unit = [&](std::uint32_t u) {
    out.push_back(static_cast<std::uint8_t>(u));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  };
  for (std::size_t i = 0; i < fileName.size();) {
    const auto c = static_cast<std::uint8_t>(fileName[i]);
    // The lead byte tells how many continuation bytes follow: 0x41 has none, 0xC3 one, 0xE2 two
    // and 0xF0 three.
    const std::size_t extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    // A sequence cut off by the end of the name fails here, before the loop below could read past
    // it.
    if (i + extra >= fileName.size()) Fail("file name is not UTF-8");
    // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three more
    // bytes. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
    std::uint32_t cp = extra == 0 ? c : c & (0x3Fu >> extra);
    for (std::size_t j = 1; j <= extra; ++j) cp = (cp << 6) | (static_cast<std::uint8_t>(fileName[i + j]) & 0x3Fu);
    i += extra + 1;
    // Code points beyond 16 bits take a surrogate pair. U+1F600 less 0x10000 is 0xF600, which
    // splits into 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  // The terminator is part of what gets digested. Even an empty file name thus yields two bytes,
  // which ObjectDigest does not skip.
  unit(0);
  return out;
}

Bytes Armour(const Bytes& signature) {
  if (signature.size() != TRUV_SIGNATURE_SIZE) Fail("an armoured signature has 64 bytes");
  // The encoder allocates through the library's hooks; lend it the C heap when nobody else has.
  const TRUV_ALLOCATE_HOOK savedAllocate = TRUV_AllocateHook;
  const TRUV_FREE_HOOK savedFree = TRUV_FreeHook;
  const bool lend = !TRUV_IsInitialized();
  if (lend) {
    TRUV_AllocateHook = [](std::size_t size) { return std::malloc(size); };
    TRUV_FreeHook = [](void* block) { std::free(block); };
  }
  // The armour of one signature has this fixed size; the tests rely on it to cut the armour off
  // again.
  Bytes text(TRUV_ARMOUR_MIN_SIZE);
  const TRUV_RESULT result = TRUV_Gost2012SignatureLocator()->EncodeSignature(signature.data(), signature.size(),
                                                                            text.data(), text.size());
  // The hooks go back before the result is looked at, so a failed encoding also leaves them as
  // they were found.
  if (lend) {
    TRUV_AllocateHook = savedAllocate;
    TRUV_FreeHook = savedFree;
  }
  if (result != TRUV_OK) Fail("armour not built");
  return text;
}

// The flags follow the shape of the tree: 0x02 on a root that has keys, 0x01 on a key node for its
// buffer, 0x04 on the first of several keys. Two keys give the flags 02, 05, 01 and a closing FF;
// a single key has no group to close.
Bytes RegistryTree(std::uint32_t type, const std::vector<RegistryKey>& keys) {
  TreeWriter w;
  w.Node(keys.empty() ? 0x00 : 0x02, kRegistryContentId).U32(kTypeParamId).U32(type).End();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::uint8_t siblings = i == 0 && keys.size() > 1 ? 0x04 : 0x00;
    w.Node(0x01 | siblings, kKeyNodeId | static_cast<std::uint32_t>(i + 1)).Buffer(keys[i].publicKey);
    w.U32(kTypeParamId).U32(keys[i].type).End();
  }
  if (keys.size() > 1) w.EndGroup();
  return w.bytes;
}

// The version fills bits 0 to 7 of the header word, the type bits 8 to 30 and the supplementary
// flag bit 31. Version 2 with type 0x7ffffa gives 0x7ffffa02. The version goes into this word
// only; the framed stream keeps its own default.
Bytes WriteRegistry(std::uint32_t type, const std::vector<RegistryKey>& keys, const RegistryOptions& options) {
  Bytes out = {'Q', 'N', 'r', 'g'};
  Put32(out, (options.version & 0xFFu) | ((type & 0x7FFFFFu) << 8) | (options.supplementary ? 0x80000000u : 0u));
  const Bytes body = WrapStream(FramePayload(RegistryTree(type, keys), options.blockLength).bytes);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Signs the data as it stands, so an armour already at its end would be covered like any other
// content.
Bytes SignObject(const Bytes& data, const Bytes& privateKey, const std::vector<Bytes>& names) {
  const Bytes armour = Armour(SignDigest(privateKey, ObjectDigest(data, names)));
  Bytes out = data;
  out.insert(out.end(), armour.begin(), armour.end());
  return out;
}

Bytes SignedRegistry(std::uint32_t type, const std::vector<RegistryKey>& keys, const Bytes& signer,
                     const RegistryOptions& options) {
  return SignObject(WriteRegistry(type, keys, options), signer);
}

// Each registry lists the public key that the next one is signed with, so all three pairs must
// exist before the first registry is written.
Hierarchy GenerateHierarchy() {
  Hierarchy h{GenerateKeyPair(), GenerateKeyPair(), GenerateKeyPair(), {}, {}, {}};
  // The root registry is the trust anchor itself: nothing above it checks its armour, but it
  // carries one like every registry, made with its own key.
  h.rootRegistry = SignedRegistry(kBaseRegistryType, {{h.root.publicKey, kBaseRegistryType}}, h.root.privateKey);
  h.baseRegistry = SignedRegistry(kBaseRegistryType, {{h.base.publicKey, kKeyRegistryType}}, h.root.privateKey);
  h.keyRegistry = SignedRegistry(kKeyRegistryType, {{h.manifest.publicKey, kManifestKeyType}}, h.base.privateKey);
  return h;
}

Bytes ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) Fail("cannot open " + file.string());
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) Fail("cannot read " + file.string());
  return bytes;
}

void WriteFileBytes(const std::filesystem::path& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so an error that shows only then is still caught below. A failed
  // open ends up in the same check.
  out.close();
  if (!out) Fail("cannot write " + file.string());
}

void WriteHierarchy(const Hierarchy& hierarchy, const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  WriteFileBytes(folder / kRootRegistryFile, hierarchy.rootRegistry);
  WriteFileBytes(folder / kBaseRegistryFile, hierarchy.baseRegistry);
  WriteFileBytes(folder / kKeyRegistryFile, hierarchy.keyRegistry);
  const std::pair<const char*, const Bytes*> keys[] = {{kRootKeyFile, &hierarchy.root.privateKey},
                                                      {kBaseKeyFile, &hierarchy.base.privateKey},
                                                      {kManifestKeyFile, &hierarchy.manifest.privateKey}};
  for (const auto& [name, key] : keys) {
    const fs::path path = folder / name;
    // The key file is first created empty and narrowed to its owner, and only then filled, so no
    // key bytes lie there under the default mode. The second write truncates the same file and
    // keeps its permissions.
    WriteFileBytes(path, {});
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    WriteFileBytes(path, *key);
  }
}

void SignFile(const std::filesystem::path& privateKeyFile, const std::filesystem::path& file) {
  // Signing through a link would change whatever it points at, under a name it does not bear.
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(file))) Fail(file.string() + " is a symbolic link");
  const Bytes key = ReadFileBytes(privateKeyFile);
  const Bytes data = ReadFileBytes(file);
  // Only the last path component enters the digest: the signed file can move to another folder,
  // but not take another name. Key, data and signature are all ready before anything is written.
  const Bytes signedData = SignObject(data, key, {ObjectName(file.filename().string())});
  uvo::types::u16string_t wide;
  if (UVO_FAILED(uvo::text::Utf8ToUtf16(file.string(), wide))) Fail("cannot name " + file.string());
  // The signed file replaces the old one whole, so that a failed write leaves it as it was.
  try {
    uvo::file::ReplacementFile replacement(wide);
    const auto size = static_cast<std::uint32_t>(signedData.size());
    std::uint32_t written = 0;
    // Write takes a 32-bit size. A length that does not survive the cast, such as 2^32 + 5 turning
    // into 5, is refused rather than cut short.
    uvo::result_t result = size != signedData.size() ? uvo::eInvalidSize : uvo::sOk;
    if (UVO_SUCCEEDED(result)) result = replacement.File().Write(signedData.data(), size, &written);
    // A write can succeed and still store fewer bytes than asked, so that counts as a failure too.
    // Commit is reached only with the whole content written and flushed.
    if (UVO_SUCCEEDED(result) && written != size) result = uvo::eOutOfSpace;
    if (UVO_SUCCEEDED(result)) result = replacement.File().Flush();
    if (UVO_SUCCEEDED(result)) result = replacement.Commit();
    if (UVO_FAILED(result)) Fail("cannot write " + file.string() + ": " + ResultText(result));
  } catch (const uvo::CheckResultFailedException&) {
    // The std::runtime_error thrown by Fail inside the block is not caught by this handler, so its
    // more detailed message gets out unchanged.
    Fail("cannot write beside " + file.string());
  }
}

}  // namespace signing_kit
