// The strict two-argument operator base: its body reads typed arguments through a call frame whose
// accessors throw standard logic errors, which the operator's Exec turns into an empty result.
#pragma once

#include <tgbgui/node.h>

#include <quindle/types.h>

#include <cstddef>
#include <cstdint>

struct cSerializable;
class cNodeValue;

// The checks every strict accessor shares; each throws a standard logic error.
// std::out_of_range ("invalid argument index") for an index of 2 or more.
void CheckArgumentIndex(std::size_t index);
// std::invalid_argument ("pointer is null") for a null pointer.
void CheckNotNull(const void* pointer);

// An operator's number argument: an integer as it is, a text as "%I64i" reads it (0 when it holds
// no number), anything else 0.
std::int64_t ScanNumberArgument(const cNodeValue& value);

template <std::size_t N>
class cNodeArgsEx;

template <>
class cNodeArgsEx<2> : public cNodeArgs<2> {
 public:
  // One Exec call: the accessors evaluate the operator's arguments with its context afresh on
  // every call; the body writes its answer into `result`.
  struct cExecFrame {
    cNodeArgsEx* node;
    cNodeContext* context;
    bool execute;
    cNodeValue* result;

    // Evaluates the argument into `out` and checks its kind (std::invalid_argument: "pointer is
    // null" for a missing argument, "argument is not an integral value" for any other kind). The
    // argument is read, never assigned to, whatever the operator's flag: `out` is cleared when the
    // check fails.
    cNodeValue& CheckArg(cNodeValue& out, cNode* argument, tDWORD kind) const;
    // The argument as an integer (no text is converted), its low 32 bits.
    tDWORD GetIntArgText(std::size_t index) const;
    // The argument as a settings object based on T; no reference of its own is held.
    template <class T>
    T* GetSerializableArg(std::size_t index) const {
      return static_cast<T*>(GetSerializableArg(index, T::kSerId));
    }
    cSerializable* GetSerializableArg(std::size_t index, tDWORD serId) const;
    static void CheckPointer(const void* pointer) { CheckNotNull(pointer); }
  };

  explicit cNodeArgsEx(cNode** args) noexcept : cNodeArgs<2>(args) {}

  // Runs the body; a caught logic error empties the result when `execute` is set and leaves it
  // otherwise. Other exceptions pass on.
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
  // What Exec computes: the body's answer, or quindle::kErrInvalidArgument after a caught failure.
  tERROR Run(cNodeValue& result, cNodeContext* context, bool execute);

  // The operator's body: every concrete operator has its own.
  virtual tERROR ExecImpl(const cExecFrame& frame) = 0;
};
