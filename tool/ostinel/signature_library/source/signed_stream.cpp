/*
 * Reads a wrapped byte stream through reference-counted components that an I/O context looks up by
 * key and nesting level. StreamSourceRead finds the source in the holder's context; the source
 * checks the "QNsw" header and stacks a decoder for each kind that needs one until it reaches
 * plain payload. The context owns one reference to each registered component. An allocator pair
 * must be installed first, since every create and register call fails without it. The pair and the
 * default context are unlocked globals, so concurrent callers must synchronise themselves.
 */
#include "signed_stream.h"

#include "byte_order.h"

#include <algorithm>
#include <cstring>

namespace truv::stream {
namespace {

AllocateFunction gAllocate = nullptr;
FreeFunction gFree = nullptr;
IoContext* gDefaultContext = nullptr;

void* Allocate(std::size_t size) noexcept {
  return gAllocate != nullptr ? gAllocate(size) : nullptr;
}
void Free(void* block) noexcept {
  if (block != nullptr && gFree != nullptr) gFree(block);
}

// ---- the byte source

std::uint32_t SourceAddRef(Component* self) {
  return ++self->references;
}
std::uint32_t SourceRelease(Component* self) {
  const std::uint32_t left = --self->references;
  if (left == 0) Free(self);
  return left;
}
std::uint32_t SourceKey(const Component*) {
  return kSourceKey;
}
// The fresh source starts with the caller's reference and registration adds the context's. If
// registration fails, the one release here frees it.
Component* SourceInstantiate(const Component*, IoContext* context) {
  Component* fresh = StreamSourceCreate();
  if (fresh == nullptr) return nullptr;
  const std::uint32_t registered = IoContextRegister(context, fresh);
  if (registered == 0) {
    fresh->ops->release(fresh);
    return nullptr;
  }
  return fresh;
}
// Copies just the operations and the two read functions. Level and headerConsumed stay zero, so a
// clone expects a wrapper even if the original has already passed its own.
Component* SourceClone(const Component* self) {
  auto* copy = static_cast<Component*>(Allocate(sizeof(Component)));
  if (copy == nullptr) return nullptr;
  std::memset(static_cast<void*>(copy), 0, sizeof(Component));
  copy->ops = self->ops;
  copy->references = 1;
  copy->state.read = self->state.read;
  copy->state.lower = self->state.lower;
  return copy;
}

constexpr ComponentOps kSourceOps = {SourceAddRef, SourceRelease, SourceKey, nullptr, SourceInstantiate, SourceClone};

// ---- the I/O context

std::uint32_t ContextAddRef(IoContext* self) {
  return ++self->references;
}
// The last release gives up the context's hold on each component before freeing the table that
// lists them. The loop bound leaves out the end mark, whose component is null.
std::uint32_t ContextRelease(IoContext* self) {
  const std::uint32_t left = --self->references;
  if (left != 0) return left;
  for (std::uint32_t i = 0; i + 1 < self->slots; ++i) {
    Component* c = self->table[i].component;
    if (c != nullptr) c->ops->release(c);
  }
  Free(self->table);
  Free(self);
  return 0;
}
std::uint32_t ContextIsRegistered(const IoContext* self, std::uint32_t key) {
  for (std::uint32_t i = 0; i + 1 < self->slots; ++i) {
    if (self->table[i].key == key) return 1;
  }
  return 0;
}
// Matches key and level together, because a stacked decoder can share its key with the prototype
// it came from. A newly created source has level 0, where the outermost read looks for it.
Component* ContextFind(const IoContext* self, std::uint32_t key) {
  for (std::uint32_t i = 0; i + 1 < self->slots; ++i) {
    Component* c = self->table[i].component;
    if (self->table[i].key == key && static_cast<std::int32_t>(c->state.level) == self->level) return c;
  }
  return nullptr;
}
// Stacks a fresh decoding component for `kind` above the source: it reads the source's former
// input and becomes the source's input.
std::uint32_t ContextStack(IoContext* self, std::uint32_t kind, Component* source, const std::uint8_t* header) {
  const Component* prototype = nullptr;
  for (std::uint32_t i = 0; i + 1 < self->slots && prototype == nullptr; ++i) {
    // Takes the frontmost match, the latest registered. The component pointer is kept rather than
    // its slot, because instantiate can register and so replace the table.
    if (self->table[i].key == kind) prototype = self->table[i].component;
  }
  if (prototype == nullptr || prototype->ops->instantiate == nullptr) return 0;
  Component* decoder = prototype->ops->instantiate(prototype, self);
  if (decoder == nullptr) return 0;
  decoder->state.level = source->state.level + 1;
  decoder->state.lower = source->state.lower;
  const bool accepted = decoder->ops->onStack == nullptr || decoder->ops->onStack(decoder, header, kWrapperSize) != 0;
  // The context holds its own reference now.
  decoder->ops->release(decoder);
  if (!accepted || decoder->state.read == nullptr) return 0;
  source->state.lower = decoder->state.read;
  return 1;
}
void ContextRaise(IoContext* self) {
  ++self->level;
}
void ContextLower(IoContext* self) {
  --self->level;
}

constexpr ContextOps kContextOps = {ContextAddRef, ContextRelease, ContextIsRegistered, ContextFind,
                                    ContextStack,  ContextRaise,   ContextLower};

// Reads until `size` bytes arrive or the input ends.
bool ReadFully(TRUV_STREAM_READ read, std::uint8_t* buffer, std::uint32_t size, std::uint32_t* got, void* holder) {
  *got = 0;
  // End of input counts as success with *got short of size, so the caller must compare the count.
  // False means the read failed or claimed more bytes than it was offered.
  while (*got < size) {
    std::uint32_t n = 0;
    if (read(buffer + *got, size - *got, &n, holder) == 0) return false;
    if (n == 0) break;
    if (n > size - *got) return false;
    *got += n;
  }
  return true;
}

std::uint32_t ReadThroughSource(Component* source, void* buffer, std::uint32_t capacity, std::uint32_t* delivered,
                                ReadHolder* holder) {
  SourceState& state = source->state;
  if (state.lower == nullptr) return 0;
  if (state.headerConsumed != 0) return state.lower(buffer, capacity, delivered, holder);
  // Each stacked decoder hands on bytes that begin with a wrapper of their own.
  for (;;) {
    std::uint8_t header[kWrapperSize];
    std::uint32_t got = 0;
    if (!ReadFully(state.lower, header, kWrapperSize, &got, holder) || got < kWrapperSize) return 0;
    if (std::memcmp(header, "QNsw", 4) != 0) return 0;
    // For example, "QNsw" followed by 01 00 gives kind 1: a decoder is stacked, state.lower
    // becomes its read function, and the next pass takes its header from the decoded bytes. Kind 0
    // or 3 means that payload follows directly.
    const std::uint32_t kind = truv::LoadLe16(header + 4);
    if (kind == 0 || kind == 3) {
      if (state.lower(buffer, capacity, delivered, holder) == 0) return 0;
      state.headerConsumed = 1;
      return 1;
    }
    if (holder->context->ops->stack(holder->context, kind, source, header) == 0) return 0;
  }
}

}  // namespace

// Accepts the same pair again but refuses a different one, since blocks from one allocator must go
// back to its own free function.
std::uint32_t StreamSetAllocator(AllocateFunction allocate, FreeFunction free) noexcept {
  if (allocate == nullptr || free == nullptr) return 0;
  if ((gAllocate != nullptr && gAllocate != allocate) || (gFree != nullptr && gFree != free)) return 0;
  gAllocate = allocate;
  gFree = free;
  return 1;
}

// Null gives an empty context holding only the end mark; a source without components gives null.
// Cloning needs each component's clone operation to be set.
IoContext* IoContextCreate(const IoContext* source) noexcept {
  if (source != nullptr && source->slots <= 1) return nullptr;
  auto* context = static_cast<IoContext*>(Allocate(sizeof(IoContext)));
  if (context == nullptr) return nullptr;
  auto* table = static_cast<Registration*>(Allocate(sizeof(Registration)));
  if (table == nullptr) {
    Free(context);
    return nullptr;
  }
  table[0] = {kEndKey, nullptr};
  *context = {&kContextOps, 1, table, 1, -1};
  if (source == nullptr) return context;
  // Registration puts each clone first, so walking backwards keeps the source's order.
  for (std::uint32_t i = source->slots - 1; i-- > 0;) {
    const Component* original = source->table[i].component;
    Component* copy = original->ops->clone(original);
    const bool registered = copy != nullptr && IoContextRegister(context, copy) != 0;
    // Registration took its own reference, so the creation one is dropped; after a failed
    // registration this releases the unused clone.
    if (copy != nullptr) copy->ops->release(copy);
    if (!registered) {
      context->ops->release(context);
      return nullptr;
    }
  }
  return context;
}

// Prepends into a table one slot larger and frees the old one, so pointers to slots do not survive
// a call. Duplicate keys are accepted, the newest coming first. The caller keeps its own
// reference.
std::uint32_t IoContextRegister(IoContext* context, Component* component) noexcept {
  if (component == nullptr) return 0;
  if (context == nullptr) {
    if (gDefaultContext == nullptr) gDefaultContext = IoContextCreate(nullptr);
    context = gDefaultContext;
    if (context == nullptr) return 0;
  }
  auto* table = static_cast<Registration*>(Allocate(sizeof(Registration) * (context->slots + 1)));
  if (table == nullptr) return 0;
  table[0] = {component->ops->key(component), component};
  std::copy(context->table, context->table + context->slots, table + 1);
  Free(context->table);
  context->table = table;
  ++context->slots;
  component->ops->addRef(component);
  return 1;
}

void IoReleaseDefaultContext() noexcept {
  if (gDefaultContext == nullptr) return;
  gDefaultContext->ops->release(gDefaultContext);
  gDefaultContext = nullptr;
}

IoContext* IoDefaultContext() noexcept {
  return gDefaultContext;
}

Component* StreamSourceCreate() noexcept {
  auto* source = static_cast<Component*>(Allocate(sizeof(Component)));
  if (source == nullptr) return nullptr;
  std::memset(static_cast<void*>(source), 0, sizeof(Component));
  source->ops = &kSourceOps;
  source->references = 1;
  source->state.read = StreamSourceRead;
  return source;
}

// A null buffer succeeds with nothing delivered. Otherwise the level rises for the length of the
// read, from -1 to 0 for an outermost one, and must come down on failure too, or the next find
// would search the wrong level.
std::uint32_t StreamSourceRead(void* buffer, std::uint32_t capacity, std::uint32_t* delivered, void* holder) noexcept {
  auto* h = static_cast<ReadHolder*>(holder);
  if (h == nullptr || h->context == nullptr || delivered == nullptr) return 0;
  *delivered = 0;
  if (buffer == nullptr) return 1;
  IoContext* context = h->context;
  context->ops->raise(context);
  Component* source = context->ops->find(context, kSourceKey);
  const std::uint32_t ok = source != nullptr ? ReadThroughSource(source, buffer, capacity, delivered, h) : 0;
  context->ops->lower(context);
  return ok;
}

// Ten bytes read with capacity 6 give 6, then 4, then 0. Zero bytes with a result of 1 mark the
// end of input, which ReadFully relies on.
std::uint32_t MemoryRead(void* buffer, std::uint32_t capacity, std::uint32_t* delivered, void* holder) noexcept {
  auto* h = static_cast<ReadHolder*>(holder);
  if (h == nullptr || h->data == nullptr || delivered == nullptr) return 0;
  *delivered = 0;
  if (buffer == nullptr) return 1;
  auto* span = static_cast<MemorySpan*>(h->data);
  const std::size_t n = std::min<std::size_t>(capacity, span->remaining);
  if (n != 0) std::memcpy(buffer, span->bytes, n);
  span->bytes += n;
  span->remaining -= n;
  *delivered = static_cast<std::uint32_t>(n);
  return 1;
}

namespace test {
// Release the default context first: once gFree is null, Free no longer returns blocks.
void ResetAllocator() noexcept {
  gAllocate = nullptr;
  gFree = nullptr;
}
}  // namespace test

}  // namespace truv::stream
