#include <plugin/quindle_dependent.h>

namespace {

uvo::CriticalSection g_listLock;
CQuindleDependent* g_first TSA_GUARDED_BY(g_listLock) = nullptr;

}  // namespace

CQuindleDependent::CQuindleDependent() noexcept {
  uvo::CriticalSectionLock lock(g_listLock);
  next_ = g_first;
  if (next_ != nullptr) next_->previous_ = this;
  g_first = this;
  listed_ = true;
}

CQuindleDependent::~CQuindleDependent() {
  Unlist();
}

void CQuindleDependent::UnlistAndRelease() noexcept {
  uvo::CriticalSectionLock lock(g_listLock);
  if (!listed_) return;
  Remove();
  ReleaseQuindleObjects();
}

void CQuindleDependent::Unlist() noexcept {
  uvo::CriticalSectionLock lock(g_listLock);
  Remove();
}

void CQuindleDependent::Remove() noexcept {
  if (!listed_) return;
  if (previous_ != nullptr) {
    previous_->next_ = next_;
  } else {
    g_first = next_;
  }
  if (next_ != nullptr) next_->previous_ = previous_;
  previous_ = next_ = nullptr;
  listed_ = false;
}

void CQuindleDependent::ReleaseAll() noexcept {
  uvo::CriticalSectionLock lock(g_listLock);
  // They stay listed: what a later load gives them, the next unload takes.
  for (CQuindleDependent* object = g_first; object != nullptr; object = object->next_) {
    object->ReleaseQuindleObjects();
  }
}
