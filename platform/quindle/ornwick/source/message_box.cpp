// The root's message box: it shows nothing; each call is logged and answered as the test set.
#include "internal.h"

#include <thread_safety/thread_safety.h>

#include <map>
#include <unistd.h>

namespace ornwick {

namespace {

// Logs message box requests and answers them at once from a table keyed by root, both behind one
// mutex. The log outlives a root, while Forget drops its answer so that a new root at the same
// address does not inherit it.
tsa::Mutex g_messageBoxMutex;
std::vector<test::MessageBoxCall> g_messageBoxCalls TSA_GUARDED_BY(g_messageBoxMutex);
std::map<const CRootItem*, tDWORD> g_messageBoxAnswers TSA_GUARDED_BY(g_messageBoxMutex);

}  // namespace

namespace message_box {

// The caller's root and thread fields are overwritten in the logged copy with the actual ones. A
// root without a set answer gets 0.
tDWORD Show(CRootItem& root, const test::MessageBoxCall& call) {
  tsa::Lock lock(g_messageBoxMutex);
  test::MessageBoxCall logged = call;
  logged.root = &root;
  logged.thread = static_cast<tDWORD>(gettid());
  g_messageBoxCalls.push_back(std::move(logged));
  const auto found = g_messageBoxAnswers.find(&root);
  return found != g_messageBoxAnswers.end() ? found->second : 0;
}

void Forget(CRootItem& root) {
  tsa::Lock lock(g_messageBoxMutex);
  g_messageBoxAnswers.erase(&root);
}

}  // namespace message_box

namespace test {

std::vector<MessageBoxCall> MessageBoxCalls() {
  tsa::Lock lock(g_messageBoxMutex);
  return g_messageBoxCalls;
}

void ClearMessageBoxCalls() {
  tsa::Lock lock(g_messageBoxMutex);
  g_messageBoxCalls.clear();
}

void SetMessageBoxAnswer(CRootItem* root, tDWORD answer) {
  tsa::Lock lock(g_messageBoxMutex);
  g_messageBoxAnswers[root] = answer;
}

}  // namespace test

}  // namespace ornwick
