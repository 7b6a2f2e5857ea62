// Owning handles of older-framework objects. Closing goes through the object's system interface
// (its second word, slot 23), which closes the object's children first.
#pragma once

#include <quindle/root.h>

#include <utility>

// {object, owned}: closes the object when it goes only while it owns it.
class cObjectHandle {
 public:
  cObjectHandle() noexcept = default;
  explicit cObjectHandle(hOBJECT object, bool owned = true) noexcept : object_(object), owned_(owned) {}
  cObjectHandle(cObjectHandle&& other) noexcept
      : object_(std::exchange(other.object_, nullptr)), owned_(other.owned_) {}
  cObjectHandle& operator=(cObjectHandle&& other) noexcept {
    if (this != &other) Reset(other.Detach(), other.owned_);
    return *this;
  }
  cObjectHandle(const cObjectHandle&) = delete;
  cObjectHandle& operator=(const cObjectHandle&) = delete;
  ~cObjectHandle() { Close(); }

  // The close operation's result when an owned object was held, else 0; the handle is empty
  // afterwards either way.
  tERROR Close() noexcept;
  // Closes what it held, then holds the object.
  void Reset(hOBJECT object = nullptr, bool owned = true) noexcept;
  // Gives the object up without closing it.
  hOBJECT Detach() noexcept { return std::exchange(object_, nullptr); }
  // Closes what it held; the out cell for a creation that the handle then owns.
  hOBJECT* Put() noexcept {
    Reset();
    return &object_;
  }

  hOBJECT Get() const noexcept { return object_; }
  bool Owns() const noexcept { return owned_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  hOBJECT object_ = nullptr;
  bool owned_ = false;
};

// {object}: always owns what it holds.
class cOwnedObject {
 public:
  cOwnedObject() noexcept = default;
  explicit cOwnedObject(hOBJECT object) noexcept : object_(object) {}
  cOwnedObject(cOwnedObject&& other) noexcept : object_(other.Detach()) {}
  cOwnedObject& operator=(cOwnedObject&& other) noexcept {
    if (this != &other) {
      Close();
      object_ = other.Detach();
    }
    return *this;
  }
  cOwnedObject(const cOwnedObject&) = delete;
  cOwnedObject& operator=(const cOwnedObject&) = delete;
  ~cOwnedObject() { Close(); }

  // The close operation's result, or 0 when empty; the handle is empty afterwards.
  tERROR Close() noexcept;
  hOBJECT Detach() noexcept { return std::exchange(object_, nullptr); }
  hOBJECT* Put() noexcept {
    Close();
    return &object_;
  }

  hOBJECT Get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  hOBJECT object_ = nullptr;
};
