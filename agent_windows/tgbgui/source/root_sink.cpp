/*
 * Gives a root sink its default answers and offers helpers that expand macros. Most defaults
 * decline or do nothing, and the Ex forms call the plain ones. One helper sends the text to the
 * product as a message through the gui object; the other two ask a given sink and return the
 * expansion as text or as a number.
 */
#include <tgbgui/root_sink.h>

#include <gui_runtime/gui_stub_access.h>

#include <product/common/mem_chunk.h>
#include <product/common/wstring.h>

#include <quindle/gui_objects.h>

#include <cstdlib>

namespace {

using quindle::kMsgClassProduct;
using quindle::kMsgExpandMacro;
using quindle::kErrUnexpected;

}  // namespace

bool CRootSink::FillScanObjectView(CScanObjectView*) { return false; }
bool CRootSink::Query48() { return false; }
bool CRootSink::Query49() { return true; }
bool CRootSink::Query50() { return true; }
bool CRootSink::IsTipTest() { return false; }
bool CRootSink::IsGuiController() { return false; }
tDWORD CRootSink::Query53() { return 200; }
void CRootSink::Notify54(tWord, tWord) {}
bool CRootSink::CryptText(cWString&, bool) { return false; }
// The extra word is ignored and the call goes through CryptText, so both forms give the same
// answer.
bool CRootSink::CryptTextEx(cWString& text, bool encrypt, tWord) { return CryptText(text, encrypt); }
bool CRootSink::IsSameCryptText(const cWString&, const cWString&) { return false; }
bool CRootSink::IsSameCryptTextEx(const cWString& stored, const cWString& plain, tWord) {
  return IsSameCryptText(stored, plain);
}
void* CRootSink::Query59() { return nullptr; }
void CRootSink::GetLocalization(std::string&, tWord, tWord) {}
void CRootSink::GetHelpFile(cWString&) {}
bool CRootSink::Query62(tWord, tWord) { return true; }
bool CRootSink::ExpandMacro(cWString&) { return false; }
bool CRootSink::ExpandMacroEx(cWString& text, tWord) { return ExpandMacro(text); }
bool CRootSink::Query65(tWord, tWord) { return false; }
bool CRootSink::Query66(tWord, tWord) { return false; }
void CRootSink::Notify67(tWord) {}
void CRootSink::Notify68(tWord) {}
tERROR CRootSink::Request69(tWord, tWord) { return kErrUnexpected; }
void CRootSink::LocalizeText(cWString*, tWord, tWord) {}
void CRootSink::Notify71(tWord, tWord) {}

namespace tgbgui {

// Only an answer of exactly 1 counts as expanded; any other code, zero or an error included, gives
// false.
bool ExpandMacroThroughProduct(cWString& text) {
  const hOBJECT gui = plugin::GuiStubObject();
  if (gui == nullptr) return false;
  // Declared outside the block because it is needed after the handle is gone. The handle has to go
  // first, or the caller would still see the old text.
  tERROR answer = quindle::kOk;
  {
    // The handle writes the handler's text back when it goes.
    cStringHandle bound(text);
    if (bound.Object() == nullptr) return false;
    answer = QlSystemOf(gui)->SendMessage(kMsgClassProduct, kMsgExpandMacro, bound.Object(), nullptr, nullptr);
  }
  return answer == 1;
}

// A failed expansion leaves out empty, so the raw macro never reaches the caller as if it were its
// value.
cWString& ExpandRootMacro(CRootSink& sink, cWString& out, const char* macro) {
  out.AssignNarrow(macro);
  if (!sink.ExpandMacro(out)) out.Clear();
  return out;
}

// The sink's answer is not checked: text left unexpanded is converted as it stands, and atol gives
// 0 unless it starts with a number. An expansion to "42 items" gives 42.
long ExpandRootMacroInt(CRootSink& sink, const char* macro) {
  cWString text;
  text.AssignNarrow(macro);
  sink.ExpandMacro(text);
  cCharBuff<64> narrow;
  // A failed conversion and an empty text both give 0, which callers cannot tell from a real zero.
  if (text.ToCharBuff(quindle::kCodePageNarrow, narrow) != quindle::kOk || narrow.used == 0) return 0;
  return std::atol(narrow.Text());
}

}  // namespace tgbgui
