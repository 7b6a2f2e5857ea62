/*
 * Keeps a process-wide doubly linked list of living objects, so that ReleaseAll can make each drop
 * its Quindle objects before the core library goes. Construction links an object in at the head;
 * one lock guards the links and first_.
 */
#include <plugin/quindle_dependent.h>

uvo::CriticalSection CQuindleDependent::listLock_;
CQuindleDependent* CQuindleDependent::first_ = nullptr;

CQuindleDependent::CQuindleDependent() noexcept {
  uvo::CriticalSectionLock lock(listLock_);
  next_ = first_;
  if (next_ != nullptr) next_->previous_ = this;
  first_ = this;
  listed_ = true;
}

CQuindleDependent::~CQuindleDependent() {
  // Only unlinks; ReleaseQuindleObjects runs through UnlistAndRelease or ReleaseAll.
  Unlist();
}

void CQuindleDependent::UnlistAndRelease() noexcept {
  uvo::CriticalSectionLock lock(listLock_);
  if (!listed_) return;
  Remove();
  ReleaseQuindleObjects();
}

void CQuindleDependent::Unlist() noexcept {
  uvo::CriticalSectionLock lock(listLock_);
  Remove();
}

// Expects listLock_ to be held; on an unlisted object it changes nothing.
void CQuindleDependent::Remove() noexcept {
  if (!listed_) return;
  if (previous_ != nullptr) {
    previous_->next_ = next_;
  } else {
    first_ = next_;
  }
  if (next_ != nullptr) next_->previous_ = previous_;
  previous_ = next_ = nullptr;
  listed_ = false;
}

void CQuindleDependent::ReleaseAll() noexcept {
  uvo::CriticalSectionLock lock(listLock_);
  // They stay listed: what a later load gives them, the next unload takes.
  for (CQuindleDependent* object = first_; object != nullptr; object = object->next_) {
    object->ReleaseQuindleObjects();
  }
}
