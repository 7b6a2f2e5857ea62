// The plug-in entry: the remote manager looked up and the proxies registered at every load, the
// parameter module taken once and given back at unload while still valid, the entry's answers,
// and what the library carries (its data resource, its one export).
#include "dellisk_test.h"

#include "metadata.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace dellisk::test {
namespace {

constexpr tERROR kInjected = static_cast<tERROR>(0x80000101u);

class DelliskEntry : public DelliskTest {
 protected:
  // Whether a reference to the parameter module is held besides ours: it outlives our own.
  bool ParamsHeld() {
    hOBJECT params = nullptr;
    EXPECT_EQ(root_->LoadPlugin(&params, "PARAMS.QLM", 0, kCodePageNarrow), kOk);
    if (params == nullptr) return false;
    Release(params);
    return RootSystem().ValidateObject(params, 0, 0, 0, 0) == kOk;
  }

  RecordingManager manager_;
};

TEST_F(DelliskEntry, LoadRegistersTheProxiesAndTakesTheParameterModuleUntilUnload) {
  PublishManager(&manager_);
  const hOBJECT module = Load();
  EXPECT_EQ(manager_.registrations.size(), 25u);
  EXPECT_TRUE(quindle_plugins::test::TraceLines().empty());
  EXPECT_TRUE(ParamsHeld());
  Release(module);
  EXPECT_FALSE(ParamsHeld());
}

TEST_F(DelliskEntry, ASecondLoadRegistersAgainAndTakesTheModuleOnlyOnce) {
  PublishManager(&manager_);
  const hOBJECT module = Load();
  tERROR result = kInjected;
  EXPECT_EQ(Entry()(root_, QL_PLUGIN_LOAD, &result), 1);
  EXPECT_EQ(result, kOk);
  ASSERT_EQ(manager_.registrations.size(), 50u);
  for (std::size_t i = 0; i < 25; ++i) EXPECT_EQ(manager_.registrations[i].iid, manager_.registrations[25 + i].iid);
  // One unload gives back the one reference.
  Release(module);
  EXPECT_FALSE(ParamsHeld());
}

struct MissingManagerCase {
  const char* name;
  bool refuseName;  // the root knows no property of that name; else the property holds no object
  const char* trace;
};

const MissingManagerCase kMissingManagerCases[] = {
    {"not registered", true, "dellisk\tQL_REMOTE_MANAGER_PROP not registered"},
    {"not found", false, "dellisk\tQL_REMOTE_MANAGER_PROP not found"},
};

TEST_F(DelliskEntry, WithoutARemoteManagerOneTraceNothingRegisteredAndTheModuleStillTaken) {
  for (const MissingManagerCase& test : kMissingManagerCases) {
    SCOPED_TRACE(test.name);
    Hooks().Reset();
    PublishManager(nullptr);
    if (test.refuseName) Hooks().RefuseName(kRemoteManagerProperty);
    tERROR result = kInjected;
    EXPECT_EQ(Entry()(root_, QL_PLUGIN_LOAD, &result), 1);
    EXPECT_EQ(result, kOk);
    const std::vector<quindle_plugins::test::TraceLine> lines = quindle_plugins::test::TraceLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, test.trace);
    EXPECT_EQ(lines[0].level, 300u);
    EXPECT_EQ(lines[0].object, reinterpret_cast<hOBJECT>(root_));
    EXPECT_TRUE(ParamsHeld());
    EXPECT_EQ(Entry()(root_, QL_PLUGIN_UNLOAD, nullptr), 1);
    EXPECT_FALSE(ParamsHeld());
  }
  // Nothing was registered: the runtime's manager knows no proxy of IID_IO.
  hOBJECT proxy = nullptr;
  EXPECT_EQ(Hooks().MakeProxy(nullptr, kIidIO, &proxy), kErrNotFound);
}

TEST_F(DelliskEntry, AFailedModuleLoadIsTheResultAndTheEntryStillAnswersOne) {
  Hooks().FailOperation("LoadPlugin", kInjected);
  tERROR result = kOk;
  EXPECT_EQ(Entry()(root_, QL_PLUGIN_LOAD, &result), 1);
  EXPECT_EQ(result, kInjected);
  // The proxies were registered all the same.
  hOBJECT proxy = nullptr;
  ASSERT_EQ(Hooks().MakeProxy(nullptr, kIidIO, &proxy), kOk);
  EXPECT_EQ(proxy->system->CloseObject(), kOk);
  // Nothing is held: the next load takes the module.
  EXPECT_EQ(Entry()(root_, QL_PLUGIN_UNLOAD, nullptr), 1);
  EXPECT_EQ(Entry()(root_, QL_PLUGIN_LOAD, &result), 1);
  EXPECT_EQ(result, kOk);
  EXPECT_TRUE(ParamsHeld());
  EXPECT_EQ(Entry()(root_, QL_PLUGIN_UNLOAD, nullptr), 1);
}

TEST_F(DelliskEntry, OtherReasonsAndAnUnloadWithoutAModuleAnswerOneAndChangeNothing) {
  for (const std::uint32_t reason : {0u, 1u, 2u, 3u, 99u, 102u}) {
    EXPECT_EQ(Entry()(root_, reason, nullptr), 1) << reason;
  }
  EXPECT_EQ(Entry()(root_, QL_PLUGIN_UNLOAD, nullptr), 1);
  EXPECT_FALSE(ParamsHeld());
  EXPECT_TRUE(quindle_plugins::test::TraceLines().empty());
}

TEST_F(DelliskEntry, AnUnloadKeepsAModuleObjectThatNoLongerValidates) {
  tERROR result = kInjected;
  ASSERT_EQ(Entry()(root_, QL_PLUGIN_LOAD, &result), 1);
  ASSERT_EQ(result, kOk);
  // Someone else gives back the plug-in's reference too: the module object goes away.
  hOBJECT params = nullptr;
  ASSERT_EQ(root_->LoadPlugin(&params, "params", 0, kCodePageNarrow), kOk);
  Release(params);
  Release(params);
  ASSERT_NE(RootSystem().ValidateObject(params, 0, 0, 0, 0), kOk);
  EXPECT_EQ(Entry()(root_, QL_PLUGIN_UNLOAD, nullptr), 1);
  // Still counted as held: a new load does not ask for the module again.
  Hooks().FailOperation("LoadPlugin", kInjected);
  EXPECT_EQ(Entry()(root_, QL_PLUGIN_LOAD, &result), 1);
  EXPECT_EQ(result, kOk);
}

// The library file's sections and dynamic symbols, as the link left them.
class ElfImage {
 public:
  explicit ElfImage(const std::string& path)
      : bytes_(std::istreambuf_iterator<char>(std::ifstream(path, std::ios::binary).rdbuf()), {}) {}

  const Elf64_Shdr* Section(const std::string& name) const {
    const auto* header = At<Elf64_Ehdr>(0);
    if (header == nullptr || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0) return nullptr;
    const auto* names = SectionAt(header->e_shstrndx);
    for (std::size_t i = 0; names != nullptr && i < header->e_shnum; ++i) {
      const auto* section = SectionAt(i);
      if (section != nullptr && Text(names->sh_offset + section->sh_name) == name) return section;
    }
    return nullptr;
  }

  std::vector<unsigned char> Bytes(const Elf64_Shdr& section) const {
    if (section.sh_offset + section.sh_size > bytes_.size()) return {};
    return {bytes_.begin() + section.sh_offset, bytes_.begin() + section.sh_offset + section.sh_size};
  }

  // The names of the symbols the library exports.
  std::set<std::string> Exports() const {
    std::set<std::string> names;
    const auto* symbols = Section(".dynsym");
    if (symbols == nullptr) return names;
    const auto* strings = SectionAt(symbols->sh_link);
    for (std::size_t offset = 0; strings != nullptr && offset + sizeof(Elf64_Sym) <= symbols->sh_size;
         offset += sizeof(Elf64_Sym)) {
      const auto* symbol = At<Elf64_Sym>(symbols->sh_offset + offset);
      const unsigned bind = ELF64_ST_BIND(symbol->st_info);
      if (symbol->st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK)) {
        names.insert(Text(strings->sh_offset + symbol->st_name));
      }
    }
    return names;
  }

 private:
  template <typename T>
  const T* At(std::size_t offset) const {
    return offset + sizeof(T) <= bytes_.size() ? reinterpret_cast<const T*>(bytes_.data() + offset) : nullptr;
  }
  const Elf64_Shdr* SectionAt(std::size_t index) const {
    const auto* header = At<Elf64_Ehdr>(0);
    return header == nullptr ? nullptr : At<Elf64_Shdr>(header->e_shoff + index * sizeof(Elf64_Shdr));
  }
  std::string Text(std::size_t offset) const {
    if (offset >= bytes_.size()) return {};
    return std::string(bytes_.data() + offset, strnlen(bytes_.data() + offset, bytes_.size() - offset));
  }

  std::vector<char> bytes_;
};

TEST(DelliskLibrary, CarriesItsDataResourceInAReadOnlySectionAndExportsOnlyItsEntry) {
  const ElfImage image(DELLISK_PLUGIN_DIR "/dellisk.so");
  const Elf64_Shdr* section = image.Section(kMetadataSection);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->sh_flags & (SHF_WRITE | SHF_EXECINSTR), 0u);
  EXPECT_NE(section->sh_flags & SHF_ALLOC, 0u);
  const std::vector<unsigned char> bytes = image.Bytes(*section);
  ASSERT_EQ(bytes.size(), 57u);
  // clang-format off
  const unsigned char head[] = {
      'Q', 'u', 'i', 'n', 'd', 'l', 'e', 0,
      'm', 'e', 't', 'a', 'd', 'a', 't', 'a', 0,
      20, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  30, 0, 0, 0,  0xF4, 0xFF, 0xFF, 0xFF};
  // clang-format on
  EXPECT_TRUE(std::equal(std::begin(head), std::end(head), bytes.begin()));
  EXPECT_EQ(image.Exports(), std::set<std::string>{"DllMain"});
}

}  // namespace
}  // namespace dellisk::test
