#include "exception.h"
#include "manifest/manifest.h"
#include "manifest/property_tree.h"

#include <component/uvo/text/conversion.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace ostinel::manifest {
namespace {

using boost::property_tree::ptree;

std::string Json(const ptree& tree) {
  std::ostringstream out;
  boost::property_tree::write_json(out, tree, false);
  return out.str();
}

std::vector<std::string> Keys(const ptree& tree) {
  std::vector<std::string> keys;
  for (const auto& [key, child] : tree) keys.push_back(key);
  return keys;
}

Bytes MakeBytes(std::initializer_list<unsigned char> bytes) {
  Bytes out;
  for (unsigned char b : bytes) out.push_back(b);
  return out;
}

TEST(ManifestTree, AnEmptyManifestHasSixKeysAndItsListsRenderAsEmptyText) {
  const ptree tree = ToPropertyTree(Manifest{});
  EXPECT_EQ(Keys(tree), (std::vector<std::string>{"productName", "productVersion", "generationDateTime", "files",
                                                  "fileDirs", "registries"}));
  EXPECT_EQ(Json(tree),
            "{\"productName\":\"\",\"productVersion\":\"\",\"generationDateTime\":\"\",\"files\":\"\","
            "\"fileDirs\":\"\",\"registries\":\"\"}\n");
}

TEST(ManifestTree, RecordsGiveTheirKeysInOrderWithFiltersOnlyWhenPresent) {
  Manifest manifest;
  manifest.productName = Text(u"Prod");
  manifest.productVersion = Text(u"1.2");
  manifest.generationDateTime = Text(u"2024-01-02T03:04:05");
  EnvironmentInfo variable;
  variable.key = Text(u"ROOT");
  manifest.environment.assign(3, variable);

  FileInfo file;
  file.path = Text(u"%ROOT%\\a.txt");
  file.arch = Arch::ARM64;
  file.os = Os::Windows;
  file.osEdition = OsEdition::Desktop;
  file.bitness = Bitness::Bits32;
  file.minVersionNt = 0;
  file.maxVersionNt = 1000;
  file.linuxKernelVersion = 510;
  file.checks.push_back({CheckType::Sha256, MakeBytes({0xFB, 0xFF})});
  file.checks.push_back({CheckType::Exists, {}});
  manifest.files.push_back(file);

  FileDirInfo directory;
  directory.path = Text(u"dir");
  directory.isRecursive = true;
  directory.files.push_back(FileInfo{});
  manifest.fileDirs.push_back(directory);
  manifest.fileDirs.push_back(FileDirInfo{});

  RegistryInfo registry;
  registry.path = Text(u"HKLM\\Software");
  RegistryValueInfo value;
  value.name = Text(u"Version");
  value.type = RegistryType::Sz;
  value.bitness = Bitness::Bits64;
  value.checks.push_back({CheckType::Value, MakeBytes({'1'})});
  registry.values.push_back(value);
  manifest.registries.push_back(registry);

  const ptree tree = ToPropertyTree(manifest);
  EXPECT_EQ(Json(tree),
            "{\"productName\":\"Prod\",\"productVersion\":\"1.2\",\"generationDateTime\":\"2024-01-02T03:04:05\","
            "\"files\":[{\"arch\":\"ARM64\",\"os\":\"Windows\",\"osEdition\":\"Desktop\",\"bitness\":\"32\","
            "\"minVersionNt\":\"0\",\"maxVersionNt\":\"1000\",\"linuxKernelVersion\":\"510\","
            "\"path\":\"%ROOT%\\\\a.txt\",\"checks\":[{\"type\":\"Sha256\",\"value\":\"+\\/8=\"},"
            "{\"type\":\"Exists\",\"value\":\"\"}]}],"
            "\"fileDirs\":[{\"path\":\"dir\",\"isRecursive\":\"true\",\"files\":[{\"path\":\"\",\"checks\":\"\"}]},"
            "{\"path\":\"\",\"isRecursive\":\"false\",\"files\":\"\"}],"
            "\"registries\":[{\"path\":\"HKLM\\\\Software\",\"values\":[{\"bitness\":\"64\",\"name\":\"Version\","
            "\"type\":\"REG_SZ\",\"checks\":[{\"type\":\"Value\",\"value\":\"MQ==\"}]}]}]}\n");
}

TEST(ManifestTree, TextIsTheLocalesNarrowFormAndDotsInValuesStayValues) {
  Manifest manifest;
  manifest.productName = uvo::text::MultiByteToWide("Пр.о");
  const ptree tree = ToPropertyTree(manifest);
  EXPECT_EQ(tree.get_child("productName").data(), "Пр.о");

  manifest.productName.push_back(u'\xD800');
  EXPECT_THROW(ToPropertyTree(manifest), std::bad_cast);
}

TEST(ManifestTree, AConfigurationNestsTheWholeManifestUnderManifest) {
  Configuration configuration;
  configuration.manifest.productName = Text(u"P");
  const ptree tree = ToPropertyTree(configuration);
  EXPECT_EQ(Keys(tree), std::vector<std::string>{"manifest"});
  EXPECT_EQ(tree.get_child("manifest"), ToPropertyTree(configuration.manifest));
}

TEST(ManifestTree, AnEnumerationOutsideItsTableThrowsOutOfRange) {
  Manifest manifest;
  manifest.files.emplace_back().checks.push_back({static_cast<CheckType>(5), {}});
  EXPECT_THROW(ToPropertyTree(manifest), std::out_of_range);
}

TEST(ManifestNames, AnUnknownNameIsAToolExceptionNamingTheText) {
  EXPECT_EQ(ValueOfName<OsEdition>("Desktop"), OsEdition::Desktop);
  EXPECT_EQ(ValueOfName<RegistryType>("REG_QWORD"), RegistryType::Qword);
  try {
    ValueOfName<OsEdition>("desktop");
    FAIL() << "no exception";
  } catch (const ostinel::Exception& e) {
    EXPECT_EQ(e.Description(), Text(u"Invalid name: desktop"));
    EXPECT_STREQ(e.File(), "tool/ostinel/source/manifest/manifest");
  }
  EXPECT_THROW(ValueOfName<Bitness>(""), ostinel::Exception);
}

}  // namespace
}  // namespace ostinel::manifest
