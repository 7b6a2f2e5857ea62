/*
 * Checks the atom table, where names are reference counted and matched without case and "#number"
 * names stand for themselves, and the random identifiers of CoCreateGuid.
 */
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(Atoms, NamesAreCountedAndFoundWithoutCase) {
  SetLastError(0);
  EXPECT_EQ(FindAtomW(u"PalTestAtom"), 0);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  const ATOM atom = AddAtomW(u"PalTestAtom");
  // Named atoms start at MAXINTATOM, which keeps them apart from integer atoms such as 123.
  ASSERT_GE(atom, MAXINTATOM);
  EXPECT_EQ(AddAtomW(u"paltestatom"), atom);
  EXPECT_EQ(FindAtomW(u"PALTESTATOM"), atom);
  // Two references: the first deletion keeps the name.
  EXPECT_EQ(DeleteAtom(atom), 0);
  EXPECT_EQ(FindAtomW(u"PalTestAtom"), atom);
  EXPECT_EQ(DeleteAtom(atom), 0);
  EXPECT_EQ(FindAtomW(u"PalTestAtom"), 0);
  SetLastError(0);
  // DeleteAtom returns 0 on success and the atom itself on failure, so an extra deletion gives the
  // atom back.
  EXPECT_EQ(DeleteAtom(atom), atom);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Atoms, DistinctNamesGetDistinctAtoms) {
  std::set<ATOM> atoms;
  for (int i = 0; i < 50; ++i) {
    // Two digits, "00" to "49", make the fifty names distinct.
    const std::u16string name = u"PalTestAtom" + std::u16string{static_cast<char16_t>(u'0' + i / 10),
                                                                 static_cast<char16_t>(u'0' + i % 10)};
    atoms.insert(AddAtomW(name.c_str()));
  }
  EXPECT_EQ(atoms.size(), 50u);
  for (const ATOM atom : atoms) EXPECT_EQ(DeleteAtom(atom), 0);
}

TEST(Atoms, IntegerAtomsAndBadNames) {
  EXPECT_EQ(AddAtomW(u"#123"), 123);
  EXPECT_EQ(FindAtomW(u"#123"), 123);
  EXPECT_EQ(DeleteAtom(123), 0);
  // One unit above the longest accepted name, which is 255 as tested below.
  const std::u16string tooLong(256, u'a');
  for (const char16_t* name : {static_cast<const char16_t*>(nullptr), u"", tooLong.c_str()}) {
    SetLastError(0);
    EXPECT_EQ(AddAtomW(name), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  const std::u16string longest(255, u'b');
  const ATOM atom = AddAtomW(longest.c_str());
  EXPECT_NE(atom, 0);
  EXPECT_EQ(DeleteAtom(atom), 0);
}

TEST(Guids, RandomWithTheVersionFourBits) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    GUID guid{};
    ASSERT_EQ(CoCreateGuid(&guid), S_OK);
    EXPECT_EQ(guid.Data3 & 0xF000u, 0x4000u);
    // The top two bits of this byte are the variant and must be binary 10.
    EXPECT_EQ(guid.Data4[0] & 0xC0u, 0x80u);
    // The raw bytes serve as the key, so a repeated identifier would shrink the set below 64.
    seen.emplace(reinterpret_cast<const char*>(&guid), sizeof(guid));
  }
  EXPECT_EQ(seen.size(), 64u);
  EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}

}  // namespace
