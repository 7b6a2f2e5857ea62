#include <algorithm>
#include <cstring>
#include <limits>

#include "parameter_records.h"
#include "signature_library/truv.h"

using namespace truv_detail;

namespace {

enum class Kind { Invalid, None, U8, U16, U32, Split64, U64, U128, Address, Text, WText, Buffer };

Kind KindOf(std::uint32_t type) noexcept {
  switch (type) {
    case 1:
      return Kind::None;
    case 2:
    case 6:
    case 7:
      return Kind::U8;
    case 3:
    case 4:
    case 8:
      return Kind::U16;
    case 5:
    case 9:
    case 10:
    case 14:
    case 15:
      return Kind::U32;
    case 11:
    case 12:
      return Kind::Split64;
    case 13:
      return Kind::U128;
    case 16:
    case 17:
      return Kind::U64;
    case 18:
      return Kind::Address;
    case 40:
      return Kind::Text;
    case 41:
      return Kind::WText;
    case 42:
      return Kind::Buffer;
    default:
      return Kind::Invalid;
  }
}

Kind KindOfId(std::uint32_t id) noexcept {
  return KindOf(TRUV_ParamType(id));
}

bool IsFixed(Kind kind) noexcept {
  return kind != Kind::Invalid && kind != Kind::None && kind < Kind::Text;
}

std::size_t FixedWidth(Kind kind) noexcept {
  switch (kind) {
    case Kind::U8:
      return 1;
    case Kind::U16:
      return 2;
    case Kind::U32:
      return 4;
    case Kind::Split64:
    case Kind::U64:
      return 8;
    case Kind::U128:
      return 16;
    case Kind::Address:
      return sizeof(void*);
    default:
      return 0;
  }
}

std::uint8_t* FixedArea(TRUV_PARAM* p, Kind kind) noexcept {
  auto* base = reinterpret_cast<std::uint8_t*>(p);
  switch (kind) {
    case Kind::U64:
      return base + offsetof(Word64Record, value);
    case Kind::Address:
      return base + offsetof(AddressRecord, value);
    default:
      return base + sizeof(std::uint32_t);
  }
}
const std::uint8_t* FixedArea(const TRUV_PARAM* p, Kind kind) noexcept {
  return FixedArea(const_cast<TRUV_PARAM*>(p), kind);
}

bool IsArray(const TRUV_PARAM* p) noexcept {
  return TRUV_IsArrayId(p->id);
}
ArrayRecord* AsArray(TRUV_PARAM* p) noexcept {
  return reinterpret_cast<ArrayRecord*>(p);
}
const ArrayRecord* AsArray(const TRUV_PARAM* p) noexcept {
  return reinterpret_cast<const ArrayRecord*>(p);
}
TextRecord* AsText(TRUV_PARAM* p) noexcept {
  return reinterpret_cast<TextRecord*>(p);
}
const TextRecord* AsText(const TRUV_PARAM* p) noexcept {
  return reinterpret_cast<const TextRecord*>(p);
}
BufferRecord* AsBuffer(TRUV_PARAM* p) noexcept {
  return reinterpret_cast<BufferRecord*>(p);
}
const BufferRecord* AsBuffer(const TRUV_PARAM* p) noexcept {
  return reinterpret_cast<const BufferRecord*>(p);
}

TRUV_PARAM* RecordOf(ParamElement* e) noexcept {
  return reinterpret_cast<TRUV_PARAM*>(reinterpret_cast<std::uint8_t*>(e) + sizeof(ParamElement));
}
ParamElement* ElementOf(const TRUV_PARAM* p) noexcept {
  return reinterpret_cast<ParamElement*>(const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(p)) -
                                         sizeof(ParamElement));
}
TRUV_PARAM* HeaderOf(TRUV_PARLIST* n) noexcept {
  return reinterpret_cast<TRUV_PARAM*>(reinterpret_cast<std::uint8_t*>(n) + sizeof(TRUV_PARLIST));
}
const TRUV_PARAM* HeaderOf(const TRUV_PARLIST* n) noexcept {
  return HeaderOf(const_cast<TRUV_PARLIST*>(n));
}
std::uint32_t IdOf(const TRUV_PARLIST* n) noexcept {
  return HeaderOf(n)->id;
}

std::size_t WideLength(const char16_t* text) noexcept {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

std::size_t TextLength(const void* text, bool wide) noexcept {
  if (text == nullptr) return 0;
  return wide ? WideLength(static_cast<const char16_t*>(text)) : std::strlen(static_cast<const char*>(text));
}

// A terminated copy of `units` units of `unit` bytes each.
void* CopyText(const void* source, std::size_t units, std::size_t unit) noexcept {
  auto* copy = static_cast<std::uint8_t*>(TRUV_Allocate((units + 1) * unit));
  if (copy == nullptr) return nullptr;
  if (units != 0) std::memcpy(copy, source, units * unit);
  std::memset(copy + units * unit, 0, unit);
  return copy;
}

// ---- array storage

void ReleaseArrayElements(ArrayRecord* a, Kind kind) noexcept {
  if (a->elements == nullptr) return;
  if (kind == Kind::Text || kind == Kind::WText) {
    auto* texts = reinterpret_cast<void**>(a->elements);
    for (std::uint32_t i = 0; i < a->count; ++i) TRUV_Free(texts[i]);
  } else if (kind == Kind::Buffer) {
    auto* buffers = reinterpret_cast<BufferElement*>(a->elements);
    for (std::uint32_t i = 0; i < a->count; ++i) TRUV_Free(buffers[i].bytes);
  }
  std::memset(a->elements, 0, static_cast<std::size_t>(a->count) * a->elementSize);
  a->count = 0;
}

// Makes room for `needed` elements; the capacity grows by whole grow steps.
bool Reserve(ArrayRecord* a, std::uint64_t needed) noexcept {
  if (needed <= a->capacity) return true;
  if (needed > std::numeric_limits<std::uint32_t>::max()) return false;
  const std::uint64_t step = a->growStep == 0 ? 1 : a->growStep;
  const std::uint64_t steps = (needed - a->capacity + step - 1) / step;
  const std::uint64_t capacity = a->capacity + steps * step;
  if (capacity > std::numeric_limits<std::uint32_t>::max()) return false;
  const std::size_t bytes = static_cast<std::size_t>(capacity) * a->elementSize;
  auto* storage = static_cast<std::uint8_t*>(TRUV_Allocate(bytes));
  if (storage == nullptr) return false;
  const std::size_t used = static_cast<std::size_t>(a->count) * a->elementSize;
  if (used != 0) std::memcpy(storage, a->elements, used);
  std::memset(storage + used, 0, bytes - used);
  TRUV_Free(a->elements);
  a->elements = storage;
  a->capacity = static_cast<std::uint32_t>(capacity);
  return true;
}

std::uint32_t AppendOwned(ArrayRecord* a, void* owned, std::uint32_t size, Kind kind) noexcept {
  if (!Reserve(a, static_cast<std::uint64_t>(a->count) + 1)) {
    TRUV_Free(owned);
    return 0;
  }
  if (kind == Kind::Buffer) {
    auto* element = reinterpret_cast<BufferElement*>(a->elements) + a->count;
    element->size = size;
    element->bytes = static_cast<std::uint8_t*>(owned);
  } else {
    reinterpret_cast<void**>(a->elements)[a->count] = owned;
  }
  ++a->count;
  return 1;
}

std::uint32_t Append(TRUV_PARAM* p, const void* value, std::uint32_t size, std::uint32_t* stored) noexcept {
  ArrayRecord* a = AsArray(p);
  const Kind kind = KindOfId(p->id);
  if (value == nullptr) return 0;
  switch (kind) {
    case Kind::Text:
    case Kind::WText: {
      const std::size_t unit = kind == Kind::Text ? 1 : 2;
      std::size_t units = 0;  // without the terminator
      if (size == 0) {
        units = TextLength(value, kind == Kind::WText);
      } else {
        units = size;
        const auto* last = static_cast<const std::uint8_t*>(value) + (units - 1) * unit;
        if (std::all_of(last, last + unit, [](std::uint8_t b) { return b == 0; })) --units;
      }
      if ((units + 1) * unit > std::numeric_limits<std::uint32_t>::max()) return 0;
      void* copy = CopyText(value, units, unit);
      if (copy == nullptr || AppendOwned(a, copy, 0, kind) == 0) return 0;
      if (stored != nullptr) *stored = static_cast<std::uint32_t>((units + 1) * unit);
      return 1;
    }
    case Kind::Buffer: {
      if (size == 0) return 0;
      void* copy = TRUV_Allocate(size);
      if (copy == nullptr) return 0;
      std::memcpy(copy, value, size);
      if (AppendOwned(a, copy, size, kind) == 0) return 0;
      if (stored != nullptr) *stored = size;
      return 1;
    }
    default: {
      if (size == 0) return 0;
      const std::uint32_t n = size / a->elementSize;
      if (n == 0) return 1;
      if (!Reserve(a, static_cast<std::uint64_t>(a->count) + n)) return 0;
      const std::size_t bytes = static_cast<std::size_t>(n) * a->elementSize;
      std::memcpy(a->elements + static_cast<std::size_t>(a->count) * a->elementSize, value, bytes);
      a->count += n;
      if (stored != nullptr) *stored = static_cast<std::uint32_t>(bytes);
      return 1;
    }
  }
}

// ---- values

void ReleaseValue(TRUV_PARAM* p) noexcept {
  const Kind kind = KindOfId(p->id);
  if (IsArray(p)) {
    ArrayRecord* a = AsArray(p);
    ReleaseArrayElements(a, kind);
    TRUV_Free(a->elements);
    a->elements = nullptr;
    a->capacity = 0;
    return;
  }
  if (kind == Kind::Text || kind == Kind::WText) {
    TRUV_Free(AsText(p)->text);
    AsText(p)->text = nullptr;
  } else if (kind == Kind::Buffer) {
    TRUV_Free(AsBuffer(p)->bytes);
    AsBuffer(p)->bytes = nullptr;
    AsBuffer(p)->size = 0;
  } else if (IsFixed(kind)) {
    std::memset(FixedArea(p, kind), 0, FixedWidth(kind));
  }
}

std::uint32_t StoreText(TRUV_PARAM* p, const void* value, std::uint32_t size, bool wide,
                        std::uint32_t* stored) noexcept {
  TextRecord* r = AsText(p);
  if (value == nullptr) {
    TRUV_Free(r->text);
    r->text = nullptr;
    return 1;
  }
  const std::size_t unit = wide ? 2 : 1;
  const std::size_t n = size != 0 ? size : TextLength(value, wide);
  if (n >= std::numeric_limits<std::uint32_t>::max()) return 0;
  if (r->text == nullptr || TextLength(r->text, wide) != n) {
    TRUV_Free(r->text);
    r->text = TRUV_Allocate((n + 1) * unit);
    if (r->text == nullptr) return 0;
  }
  auto* text = static_cast<std::uint8_t*>(r->text);
  std::memmove(text, value, n * unit);
  std::memset(text + n * unit, 0, unit);
  if (stored != nullptr) *stored = static_cast<std::uint32_t>(n + 1);
  return 1;
}

std::uint32_t StoreBuffer(TRUV_PARAM* p, const void* value, std::uint32_t size, std::uint32_t* stored) noexcept {
  BufferRecord* r = AsBuffer(p);
  if (value == nullptr || size == 0) {
    TRUV_Free(r->bytes);
    r->bytes = nullptr;
    r->size = 0;
    return 1;
  }
  if (r->bytes == nullptr || r->size != size) {
    TRUV_Free(r->bytes);
    r->size = 0;
    r->bytes = static_cast<std::uint8_t*>(TRUV_Allocate(size));
    if (r->bytes == nullptr) return 0;
    r->size = size;
  }
  std::memmove(r->bytes, value, size);
  if (stored != nullptr) *stored = size;
  return 1;
}

std::uint32_t StoreFixed(TRUV_PARAM* p, Kind kind, const void* value, std::uint32_t size,
                         std::uint32_t* stored) noexcept {
  const std::size_t width = FixedWidth(kind);
  if (size != 0 && size != width) return 0;
  std::uint8_t* area = FixedArea(p, kind);
  switch (kind) {
    case Kind::U8:
    case Kind::U16:
    case Kind::U32:
    case Kind::Address: {
      // These take the value itself; its low bytes are stored.
      const auto v = reinterpret_cast<std::uintptr_t>(value);
      std::memcpy(area, &v, width);
      break;
    }
    default:
      if (value == nullptr) {
        std::memset(area, 0, width);
      } else {
        std::memcpy(area, value, width);
      }
      break;
  }
  if (stored != nullptr) *stored = static_cast<std::uint32_t>(width);
  return 1;
}

// Sets up a zero-filled record for `id` and stores (value, size) as TRUV_SetParamValue would.
bool InitRecord(TRUV_PARAM* p, std::uint32_t id, const void* value, std::uint32_t size) noexcept {
  p->id = id & TRUV_ID_MASK;
  const Kind kind = KindOfId(p->id);
  if (kind == Kind::Invalid) return false;
  if (IsArray(p)) {
    ArrayRecord* a = AsArray(p);
    a->count = 0;
    a->capacity = 0;
    a->growStep = 1;
    a->elementSize = static_cast<std::uint16_t>(ElementSize(TRUV_ParamType(p->id)));
    a->elements = nullptr;
    if (kind == Kind::None) return false;
    return value == nullptr || size == 0 || Append(p, value, size, nullptr) != 0;
  }
  return TRUV_SetParamValue(p, value, size, nullptr) != 0;
}

// ---- chains and nodes

ParamElement* LastElement(ParamElement* head, ParamElement** previous) noexcept {
  ParamElement* before = nullptr;
  while (head != nullptr && head->next != nullptr) {
    before = head;
    head = head->next;
  }
  if (previous != nullptr) *previous = before;
  return head;
}

void FreeElement(ParamElement* e) noexcept {
  ReleaseValue(RecordOf(e));
  TRUV_Free(e);
}

void FreeChain(TRUV_PARLIST* n) noexcept {
  ParamElement* e = n->params;
  n->params = nullptr;
  while (e != nullptr) {
    ParamElement* next = e->next;
    FreeElement(e);
    e = next;
  }
}

TRUV_PARLIST* FindChild(const TRUV_PARLIST* parent, std::uint32_t id) noexcept {
  for (TRUV_PARLIST* c = parent->firstChild; c != nullptr; c = c->nextSibling) {
    if (IdOf(c) == (id & TRUV_ID_MASK)) return c;
  }
  return nullptr;
}

void LinkLastChild(TRUV_PARLIST* parent, TRUV_PARLIST* node) noexcept {
  node->parent = parent;
  node->nextSibling = nullptr;
  TRUV_PARLIST** link = &parent->firstChild;
  while (*link != nullptr) link = &(*link)->nextSibling;
  *link = node;
}

bool IsWithin(const TRUV_PARLIST* node, const TRUV_PARLIST* ancestor) noexcept {
  for (; node != nullptr; node = node->parent) {
    if (node == ancestor) return true;
  }
  return false;
}

bool HasSiblingWithId(const TRUV_PARLIST* node, std::uint32_t id) noexcept {
  if (node->parent == nullptr) return false;
  for (const TRUV_PARLIST* s = node->parent->firstChild; s != nullptr; s = s->nextSibling) {
    if (s != node && IdOf(s) == id) return true;
  }
  return false;
}

// ---- reading

std::uint32_t ReadText(const void* text, bool wide, void* destination, std::uint32_t capacity) noexcept {
  const std::size_t unit = wide ? 2 : 1;
  const std::size_t room = capacity / unit;  // whole units
  if (text == nullptr) {
    if (destination != nullptr && room >= 1) std::memset(destination, 0, unit);
    return 0;
  }
  const std::size_t length = TextLength(text, wide);
  const std::size_t needed = (length + 1) * unit;
  if (destination == nullptr) return static_cast<std::uint32_t>(needed);
  if (room == 0) return 0;
  const std::size_t units = std::min(length, room - 1);
  auto* out = static_cast<std::uint8_t*>(destination);
  std::memcpy(out, text, units * unit);
  std::memset(out + units * unit, 0, unit);
  return static_cast<std::uint32_t>(units == length ? needed : room * unit);
}

std::uint32_t ReadArray(const ArrayRecord* a, Kind kind, void* destination, std::uint32_t capacity) noexcept {
  if (kind == Kind::Text || kind == Kind::WText) {
    const bool wide = kind == Kind::WText;
    const std::size_t unit = wide ? 2 : 1;
    const auto* texts = reinterpret_cast<void* const*>(a->elements);
    std::size_t needed = 0;
    for (std::uint32_t i = 0; i < a->count; ++i) needed += (TextLength(texts[i], wide) + 1) * unit;
    if (destination == nullptr) return static_cast<std::uint32_t>(std::min<std::size_t>(needed, UINT32_MAX));
    auto* out = static_cast<std::uint8_t*>(destination);
    std::size_t room = capacity / unit;
    std::size_t written = 0;
    for (std::uint32_t i = 0; i < a->count && room >= 2; ++i) {
      const std::size_t length = TextLength(texts[i], wide);
      const std::size_t units = std::min(length, room - 1);
      if (units != 0) std::memcpy(out + written, texts[i], units * unit);
      std::memset(out + written + units * unit, 0, unit);
      written += (units + 1) * unit;
      room -= units + 1;
    }
    return static_cast<std::uint32_t>(written);
  }
  if (kind == Kind::Buffer) {
    const auto* buffers = reinterpret_cast<const BufferElement*>(a->elements);
    std::size_t needed = 0;
    for (std::uint32_t i = 0; i < a->count; ++i) needed += buffers[i].size;
    if (destination == nullptr) return static_cast<std::uint32_t>(std::min<std::size_t>(needed, UINT32_MAX));
    auto* out = static_cast<std::uint8_t*>(destination);
    std::size_t written = 0;
    for (std::uint32_t i = 0; i < a->count && written < capacity; ++i) {
      const std::size_t n = std::min<std::size_t>(buffers[i].size, capacity - written);
      if (n != 0) std::memcpy(out + written, buffers[i].bytes, n);
      written += n;
    }
    return static_cast<std::uint32_t>(written);
  }
  const std::size_t needed = static_cast<std::size_t>(a->count) * a->elementSize;
  if (destination == nullptr) return static_cast<std::uint32_t>(std::min<std::size_t>(needed, UINT32_MAX));
  const std::size_t n = std::min<std::size_t>(needed, capacity / a->elementSize * a->elementSize);
  if (n != 0) std::memcpy(destination, a->elements, n);
  return static_cast<std::uint32_t>(n);
}

// ---- copying trees

// Empties a reused node down to its self-reference.
void ReleaseForReuse(TRUV_PARLIST* n) noexcept {
  ParamElement* self = nullptr;
  ParamElement* e = n->params;
  while (e != nullptr) {
    ParamElement* next = e->next;
    if (next == nullptr && RecordOf(e)->id == TRUV_ID_SELF) {
      self = e;
    } else {
      FreeElement(e);
    }
    e = next;
  }
  n->params = self;
  ReleaseValue(HeaderOf(n));
}

bool CopyParameters(TRUV_PARLIST* copy, const TRUV_PARLIST* source) noexcept {
  if (TRUV_CopyParamValue(HeaderOf(copy), HeaderOf(source)) == nullptr) return false;
  for (ParamElement* e = source->params; e != nullptr; e = e->next) {
    const TRUV_PARAM* p = RecordOf(e);
    if (p->id == TRUV_ID_SELF) continue;
    TRUV_PARAM* added = TRUV_AddParam(copy, p->id, nullptr, 0);
    if (added == nullptr || TRUV_CopyParamValue(added, p) == nullptr) return false;
  }
  return true;
}

bool CloneInto(TRUV_PARLIST* parent, const TRUV_PARLIST* source, std::uint32_t flags, TRUV_PARLIST** result) noexcept {
  TRUV_PARLIST* target = parent;
  if ((flags & TRUV_SKIP_START) == 0) {
    TRUV_PARLIST* copy = parent != nullptr ? FindChild(parent, IdOf(source)) : nullptr;
    if (copy == source) return false;
    if (copy != nullptr) {
      ReleaseForReuse(copy);
    } else {
      copy = TRUV_CreateParList(parent, IdOf(source), nullptr, 0);
      if (copy == nullptr) return false;
    }
    if (result != nullptr) *result = copy;
    if (!CopyParameters(copy, source)) {
      TRUV_ClearParList(copy);
      return false;
    }
    target = copy;
  }
  if ((flags & TRUV_WITH_SIBLINGS) != 0) {
    for (const TRUV_PARLIST* s = source->nextSibling; s != nullptr; s = s->nextSibling) {
      if (!CloneInto(parent, s, flags & ~(TRUV_SKIP_START | TRUV_WITH_SIBLINGS), nullptr)) return false;
    }
  }
  if ((flags & TRUV_NO_DESCEND) == 0 && source->firstChild != nullptr) {
    const std::uint32_t childFlags = (flags & ~TRUV_SKIP_START) | TRUV_WITH_SIBLINGS;
    if (!CloneInto(target, source->firstChild, childFlags, nullptr)) return false;
  }
  return true;
}

// ---- walking

struct Walk {
  TRUV_PARLIST_VISITOR visitor;
  void* context;

  std::uint32_t Node(TRUV_PARLIST* n, std::uint32_t flags) const noexcept {
    if ((flags & TRUV_SKIP_START) == 0) {
      if (std::uint32_t r = visitor(n, context); r != 0) return r;
    }
    if ((flags & TRUV_WALK_SIBLINGS_FIRST) == 0) {
      if ((flags & TRUV_NO_DESCEND) == 0) {
        if (std::uint32_t r = Children(n, flags); r != 0) return r;
      }
      if ((flags & TRUV_WITH_SIBLINGS) != 0) return Siblings(n, flags);
      return 0;
    }
    if ((flags & TRUV_WITH_SIBLINGS) != 0) {
      if (std::uint32_t r = Siblings(n, flags); r != 0) return r;
    }
    return (flags & TRUV_NO_DESCEND) == 0 ? Children(n, flags) : 0;
  }

  std::uint32_t Children(TRUV_PARLIST* n, std::uint32_t flags) const noexcept {
    if (n->firstChild == nullptr) return 0;
    return Node(n->firstChild, (flags & ~TRUV_SKIP_START) | TRUV_WITH_SIBLINGS);
  }

  std::uint32_t Siblings(TRUV_PARLIST* n, std::uint32_t flags) const noexcept {
    for (TRUV_PARLIST* s = n->nextSibling; s != nullptr; s = s->nextSibling) {
      if (std::uint32_t r = visitor(s, context); r != 0) return r;
      if ((flags & TRUV_NO_DESCEND) == 0) {
        if (std::uint32_t r = Children(s, flags); r != 0) return r;
      }
    }
    return 0;
  }
};

void SetGroupOf(TRUV_PARLIST* n, std::uint8_t group) noexcept {
  const std::uint32_t id = (IdOf(n) & ~0x00FF0000u) | (static_cast<std::uint32_t>(group) << 16);
  if (id != IdOf(n) && !HasSiblingWithId(n, id)) HeaderOf(n)->id = id;
}

void SetGroup(TRUV_PARLIST* start, std::uint8_t group, std::uint32_t flags) noexcept {
  for (TRUV_PARLIST* n = start; n != nullptr; n = n->nextSibling) {
    if (n != start || (flags & TRUV_SKIP_START) == 0) SetGroupOf(n, group);
  }
  if ((flags & TRUV_NO_DESCEND) != 0) return;
  for (TRUV_PARLIST* n = start; n != nullptr; n = n->nextSibling) {
    if (n->firstChild != nullptr) SetGroup(n->firstChild, group, 0);
  }
}

}  // namespace

namespace truv_detail {

std::size_t ElementSize(std::uint32_t type) noexcept {
  const Kind kind = KindOf(type);
  switch (kind) {
    case Kind::Invalid:
    case Kind::None:
      return 0;
    case Kind::Text:
    case Kind::WText:
      return sizeof(void*);
    case Kind::Buffer:
      return sizeof(BufferElement);
    default:
      return FixedWidth(kind);
  }
}

std::size_t RecordSize(std::uint32_t id) noexcept {
  if (TRUV_IsArrayId(id)) return sizeof(ArrayRecord);
  switch (KindOfId(id)) {
    case Kind::Invalid:
    case Kind::None:
      return kIdOnlyRecordSize;
    case Kind::U8:
    case Kind::U16:
      return kSmallRecordSize;
    case Kind::U32:
      return sizeof(Word32Record);
    case Kind::Split64:
      return sizeof(Split64Record);
    case Kind::U64:
      return sizeof(Word64Record);
    case Kind::U128:
      return sizeof(Word128Record);
    case Kind::Address:
      return sizeof(AddressRecord);
    case Kind::Text:
    case Kind::WText:
      return sizeof(TextRecord);
    case Kind::Buffer:
      return sizeof(BufferRecord);
  }
  return kIdOnlyRecordSize;
}

}  // namespace truv_detail

TRUV_PARLIST* TRUV_CreateParList(TRUV_PARLIST* parent, std::uint32_t type, const void* value,
                                 std::uint32_t size) noexcept {
  type &= TRUV_ID_MASK;
  if (parent != nullptr && FindChild(parent, type) != nullptr) return nullptr;
  if (KindOfId(type) == Kind::Invalid) return nullptr;
  const std::size_t bytes = sizeof(TRUV_PARLIST) + RecordSize(type);
  auto* node = static_cast<TRUV_PARLIST*>(TRUV_Allocate(bytes));
  if (node == nullptr) return nullptr;
  std::memset(static_cast<void*>(node), 0, bytes);
  if (!InitRecord(HeaderOf(node), type, value, size) ||
      TRUV_AddParam(node, TRUV_ID_SELF, node, sizeof(void*)) == nullptr) {
    FreeChain(node);
    ReleaseValue(HeaderOf(node));
    TRUV_Free(node);
    return nullptr;
  }
  if (parent != nullptr) LinkLastChild(parent, node);
  return node;
}

std::uint32_t TRUV_DeleteParList(TRUV_PARLIST* node) noexcept {
  if (node == nullptr) return 0;
  while (node->firstChild != nullptr) TRUV_DeleteParList(node->firstChild);
  TRUV_DetachParList(node);
  FreeChain(node);
  ReleaseValue(HeaderOf(node));
  TRUV_Free(node);
  return 1;
}

TRUV_PARAM* TRUV_AddParam(TRUV_PARLIST* node, std::uint32_t id, const void* value, std::uint32_t size) noexcept {
  if (node == nullptr || TRUV_FindParam(node, id) != nullptr) return nullptr;
  id &= TRUV_ID_MASK;
  if (KindOfId(id) == Kind::Invalid) return nullptr;
  const std::size_t bytes = sizeof(ParamElement) + RecordSize(id);
  auto* element = static_cast<ParamElement*>(TRUV_Allocate(bytes));
  if (element == nullptr) return nullptr;
  std::memset(static_cast<void*>(element), 0, bytes);
  TRUV_PARAM* record = RecordOf(element);
  if (!InitRecord(record, id, value, size)) {
    FreeElement(element);
    return nullptr;
  }
  ParamElement* previous = nullptr;
  ParamElement* last = LastElement(node->params, &previous);
  if (last == nullptr) {
    node->params = element;
  } else {
    element->next = last;
    if (previous == nullptr) {
      node->params = element;
    } else {
      previous->next = element;
    }
  }
  return record;
}

TRUV_PARAM* TRUV_FindParam(const TRUV_PARLIST* node, std::uint32_t id) noexcept {
  if (node == nullptr) return nullptr;
  id &= TRUV_ID_MASK;
  if (id == 0 || id == TRUV_ID_PLAIN_LIST) return const_cast<TRUV_PARAM*>(HeaderOf(node));
  for (ParamElement* e = node->params; e != nullptr; e = e->next) {
    if (RecordOf(e)->id == id) return RecordOf(e);
  }
  return nullptr;
}

std::uint32_t TRUV_RemoveParam(TRUV_PARLIST* node, TRUV_PARAM* param) noexcept {
  if (node == nullptr || param == nullptr || param == HeaderOf(node)) return 0;
  for (ParamElement** link = &node->params; *link != nullptr; link = &(*link)->next) {
    if (RecordOf(*link) != param) continue;
    if (param->id == TRUV_ID_SELF) return 0;
    ParamElement* element = *link;
    *link = element->next;
    FreeElement(element);
    return 1;
  }
  return 0;
}

std::uint32_t TRUV_SetParamValue(TRUV_PARAM* param, const void* value, std::uint32_t size,
                                 std::uint32_t* storedSize) noexcept {
  if (storedSize != nullptr) *storedSize = 0;
  if (param == nullptr) return 0;
  const Kind kind = KindOfId(param->id);
  if (kind == Kind::Invalid) return 0;
  if (IsArray(param)) {
    if (value != nullptr && size != 0) return Append(param, value, size, storedSize);
    ReleaseArrayElements(AsArray(param), kind);
    return 1;
  }
  switch (kind) {
    case Kind::None:
      return 1;
    case Kind::Text:
      return StoreText(param, value, size, false, storedSize);
    case Kind::WText:
      return StoreText(param, value, size, true, storedSize);
    case Kind::Buffer:
      return StoreBuffer(param, value, size, storedSize);
    default:
      return StoreFixed(param, kind, value, size, storedSize);
  }
}

std::uint32_t TRUV_GetParamValue(const TRUV_PARAM* param, void* destination, std::uint32_t capacity) noexcept {
  if (param == nullptr) return 0;
  const Kind kind = KindOfId(param->id);
  if (kind == Kind::Invalid || kind == Kind::None) return 0;
  if (IsArray(param)) return ReadArray(AsArray(param), kind, destination, capacity);
  switch (kind) {
    case Kind::Text:
      return ReadText(AsText(param)->text, false, destination, capacity);
    case Kind::WText:
      return ReadText(AsText(param)->text, true, destination, capacity);
    case Kind::Buffer: {
      const BufferRecord* b = AsBuffer(param);
      if (b->bytes == nullptr) return 0;
      if (destination == nullptr) return b->size;
      const std::uint32_t n = std::min(b->size, capacity);
      if (n != 0) std::memcpy(destination, b->bytes, n);
      return n;
    }
    default: {
      const auto width = static_cast<std::uint32_t>(FixedWidth(kind));
      if (destination == nullptr) return width;
      if (capacity < width) return 0;
      std::memcpy(destination, FixedArea(param, kind), width);
      return width;
    }
  }
}

std::uint32_t TRUV_GetParamValueById(const TRUV_PARLIST* node, std::uint32_t id, void* destination,
                                     std::uint32_t capacity) noexcept {
  return TRUV_GetParamValue(TRUV_FindParam(node, id), destination, capacity);
}

std::uint32_t TRUV_UpdateParListError(TRUV_PARLIST* node, TRUV_RESULT code) noexcept {
  TRUV_PARAM* status = TRUV_FindParam(node, TRUV_ID_STATUS);
  if (status == nullptr) return 0;
  std::uint32_t stored = 0;
  TRUV_SetParamValue(status, TRUV_Value(code), sizeof(code), &stored);
  return stored;
}

TRUV_PARLIST* TRUV_AttachParList(TRUV_PARLIST* parent, TRUV_PARLIST* node) noexcept {
  if (node == nullptr) return nullptr;
  if (parent != nullptr) {
    // Under itself or its own subtree the node would form a cycle.
    if (FindChild(parent, IdOf(node)) != nullptr || IsWithin(parent, node)) return nullptr;
  }
  TRUV_DetachParList(node);
  if (parent != nullptr) LinkLastChild(parent, node);
  return node;
}

TRUV_PARLIST* TRUV_DetachParList(TRUV_PARLIST* node) noexcept {
  if (node == nullptr) return nullptr;
  if (node->parent != nullptr) {
    TRUV_PARLIST** link = &node->parent->firstChild;
    while (*link != nullptr && *link != node) link = &(*link)->nextSibling;
    if (*link != nullptr) *link = node->nextSibling;
  }
  node->parent = nullptr;
  node->nextSibling = nullptr;
  return node;
}

TRUV_PARLIST* TRUV_GetLastChild(const TRUV_PARLIST* node) noexcept {
  if (node == nullptr) return nullptr;
  TRUV_PARLIST* child = node->firstChild;
  while (child != nullptr && child->nextSibling != nullptr) child = child->nextSibling;
  return child;
}

TRUV_PARLIST* TRUV_FindParListByPath(TRUV_PARLIST* node, const std::uint32_t* path) noexcept {
  if (node == nullptr || path == nullptr) return node;
  for (; (*path & TRUV_ID_MASK) != 0; ++path) {
    const std::uint32_t step = *path & TRUV_ID_MASK;
    TRUV_PARLIST* selected = nullptr;
    if (step == TRUV_ID_PATH_POSITION) {
      const TRUV_PARAM* header = HeaderOf(node);
      std::uint32_t position = 0;
      if (!IsArray(header) && TRUV_ParamType(header->id) == TRUV_TYPE_POSITION) {
        position = *FixedArea(header, Kind::U8);
      }
      selected = node->firstChild;
      for (; selected != nullptr && position != 0; --position) selected = selected->nextSibling;
    } else {
      selected = FindChild(node, step);
    }
    if (selected == nullptr) return nullptr;
    node = selected;
  }
  return node;
}

std::uint32_t TRUV_SetParListIndex(TRUV_PARLIST* node, std::uint16_t index) noexcept {
  if (node == nullptr) return 0;
  const std::uint32_t id = (IdOf(node) & ~0xFFFFu) | index;
  if (id == IdOf(node) || HasSiblingWithId(node, id)) return 0;
  HeaderOf(node)->id = id;
  return 1;
}

std::uint32_t TRUV_SetParListGroup(TRUV_PARLIST* node, std::uint8_t group, std::uint32_t flags) noexcept {
  if (node == nullptr) return 0;
  SetGroup(node, group, flags);
  return 1;
}

TRUV_PARLIST* TRUV_CloneParList(TRUV_PARLIST* destinationParent, const std::uint32_t* path, const TRUV_PARLIST* source,
                                std::uint32_t flags) noexcept {
  if (source == nullptr) return nullptr;
  if (path != nullptr) {
    destinationParent = TRUV_FindParListByPath(destinationParent, path);
    if (destinationParent == nullptr) return nullptr;
  }
  // Copies without a parent to hold them would be lost, and copying into the source's own subtree
  // would copy the copies.
  if (destinationParent == nullptr && (flags & (TRUV_SKIP_START | TRUV_WITH_SIBLINGS)) != 0) return nullptr;
  if (IsWithin(destinationParent, source)) return nullptr;
  TRUV_PARLIST* copy = nullptr;
  if (!CloneInto(destinationParent, source, flags, &copy)) {
    // A failed copy stays attached, emptied, for its parent's holder; a root copy has no holder.
    if (copy != nullptr && TRUV_GetParent(copy) == nullptr) TRUV_DeleteParList(copy);
    return nullptr;
  }
  return copy;
}

TRUV_PARAM* TRUV_CopyParamValue(TRUV_PARAM* destination, const TRUV_PARAM* source) noexcept {
  if (destination == nullptr || source == nullptr) return nullptr;
  if (((destination->id ^ source->id) & (TRUV_ID_ARRAY | 0x3F000000u)) != 0) return nullptr;
  if (destination == source) return destination;
  const Kind kind = KindOfId(source->id);
  if (kind == Kind::Invalid) return nullptr;
  if (IsArray(source)) {
    const ArrayRecord* from = AsArray(source);
    ArrayRecord* to = AsArray(destination);
    if (from->count == 0) return destination;
    const std::uint32_t step = from->growStep == 0 ? 1 : from->growStep;
    std::uint64_t room = (static_cast<std::uint64_t>(from->count) + step - 1) / step * step;
    if (room > 0xFFFF) room = 0xFFFF / step * step;
    to->growStep = static_cast<std::uint16_t>(room);
    bool ok = true;
    if (kind == Kind::Text || kind == Kind::WText) {
      const auto* texts = reinterpret_cast<void* const*>(from->elements);
      static const char16_t empty[1] = {0};
      for (std::uint32_t i = 0; ok && i < from->count; ++i) {
        ok = Append(destination, texts[i] != nullptr ? texts[i] : empty, 0, nullptr) != 0;
      }
    } else if (kind == Kind::Buffer) {
      const auto* buffers = reinterpret_cast<const BufferElement*>(from->elements);
      for (std::uint32_t i = 0; ok && i < from->count; ++i) {
        ok = Append(destination, buffers[i].bytes, buffers[i].size, nullptr) != 0;
      }
    } else {
      const std::size_t bytes = static_cast<std::size_t>(from->count) * from->elementSize;
      ok = bytes <= std::numeric_limits<std::uint32_t>::max() &&
           Append(destination, from->elements, static_cast<std::uint32_t>(bytes), nullptr) != 0;
    }
    if (from->growStep != 0) to->growStep = from->growStep;
    return ok ? destination : nullptr;
  }
  switch (kind) {
    case Kind::None:
      return destination;
    case Kind::Text:
    case Kind::WText:
      return TRUV_SetParamValue(destination, AsText(source)->text, 0, nullptr) != 0 ? destination : nullptr;
    case Kind::Buffer: {
      const BufferRecord* b = AsBuffer(source);
      return TRUV_SetParamValue(destination, b->bytes, b->size, nullptr) != 0 ? destination : nullptr;
    }
    default:
      std::memcpy(FixedArea(destination, kind), FixedArea(source, kind), FixedWidth(kind));
      return destination;
  }
}

std::uint32_t TRUV_GetArrayCount(const TRUV_PARAM* param) noexcept {
  return param != nullptr && IsArray(param) ? AsArray(param)->count : 0;
}

std::uint16_t TRUV_SetArrayGrowStep(TRUV_PARAM* param, std::uint16_t step) noexcept {
  if (param == nullptr || !IsArray(param)) return 0;
  const std::uint16_t previous = AsArray(param)->growStep;
  if (step != 0) AsArray(param)->growStep = step;
  return previous;
}

std::uint32_t TRUV_AppendArrayValue(TRUV_PARAM* param, const void* value, std::uint32_t size,
                                    std::uint32_t* storedSize) noexcept {
  if (storedSize != nullptr) *storedSize = 0;
  if (param == nullptr || !IsArray(param)) return 0;
  return Append(param, value, size, storedSize);
}

std::uint32_t TRUV_GetArrayElement(const TRUV_PARAM* param, std::uint32_t index, void* destination,
                                   std::uint32_t capacity) noexcept {
  if (param == nullptr || !IsArray(param)) return 0;
  const ArrayRecord* a = AsArray(param);
  if (index >= a->count) return 0;
  const Kind kind = KindOfId(param->id);
  if (kind == Kind::Text || kind == Kind::WText) {
    const void* text = reinterpret_cast<void* const*>(a->elements)[index];
    if (text == nullptr) text = u"";
    return ReadText(text, kind == Kind::WText, destination, capacity);
  }
  if (kind == Kind::Buffer) {
    const BufferElement& b = reinterpret_cast<const BufferElement*>(a->elements)[index];
    if (destination == nullptr) return b.size;
    const std::uint32_t n = std::min(b.size, capacity);
    if (n != 0) std::memcpy(destination, b.bytes, n);
    return n;
  }
  const std::size_t needed = static_cast<std::size_t>(a->count - index) * a->elementSize;
  if (destination == nullptr) return static_cast<std::uint32_t>(std::min<std::size_t>(needed, UINT32_MAX));
  const std::size_t n = std::min<std::size_t>(needed, capacity / a->elementSize * a->elementSize);
  if (n != 0) std::memcpy(destination, a->elements + static_cast<std::size_t>(index) * a->elementSize, n);
  return static_cast<std::uint32_t>(n);
}

std::uint32_t TRUV_PutArrayValue32(TRUV_PARAM* param, std::uint32_t index, const void* fourBytes) noexcept {
  if (param == nullptr || fourBytes == nullptr || !IsArray(param)) return 0;
  ArrayRecord* a = AsArray(param);
  if (index > a->count) return 0;
  const Kind kind = KindOfId(param->id);
  if (kind == Kind::Text || kind == Kind::WText || kind == Kind::Buffer) {
    if (index >= a->count) return 0;
    auto* copy = static_cast<std::uint8_t*>(TRUV_Allocate(4));
    if (copy == nullptr) return 0;
    std::memcpy(copy, fourBytes, 4);
    if (kind == Kind::Text) copy[3] = 0;
    if (kind == Kind::WText) copy[2] = copy[3] = 0;
    if (kind == Kind::Buffer) {
      BufferElement& b = reinterpret_cast<BufferElement*>(a->elements)[index];
      TRUV_Free(b.bytes);
      b.bytes = copy;
      b.size = 4;
    } else {
      void*& text = reinterpret_cast<void**>(a->elements)[index];
      TRUV_Free(text);
      text = copy;
    }
    return 4;
  }
  if (a->elementSize > 4) return 0;
  const std::uint32_t n = 4 / a->elementSize;
  const std::uint64_t end = static_cast<std::uint64_t>(index) + n;
  if (!Reserve(a, end)) return 0;
  std::memcpy(a->elements + static_cast<std::size_t>(index) * a->elementSize, fourBytes, 4);
  if (end > a->count) a->count = static_cast<std::uint32_t>(end);
  return 4;
}

std::uint32_t TRUV_ClearArray(TRUV_PARAM* param) noexcept {
  if (param == nullptr || !IsArray(param)) return 0;
  ReleaseArrayElements(AsArray(param), KindOfId(param->id));
  return 1;
}

std::uint32_t TRUV_ClearParList(TRUV_PARLIST* node) noexcept {
  if (node == nullptr) return 0;
  FreeChain(node);
  ReleaseValue(HeaderOf(node));
  return 1;
}

std::uint32_t TRUV_WalkParList(TRUV_PARLIST* node, std::uint32_t flags, TRUV_PARLIST_VISITOR visitor,
                               void* context) noexcept {
  if (node == nullptr || visitor == nullptr) return 0;
  return Walk{visitor, context}.Node(node, flags);
}

void TRUV_SetParListError(TRUV_PARLIST* node, TRUV_RESULT code) noexcept {
  if (node == nullptr) return;
  if (TRUV_UpdateParListError(node, code) == 0) TRUV_AddParam(node, TRUV_ID_STATUS, TRUV_Value(code), sizeof(code));
}

TRUV_RESULT TRUV_GetParListError(const TRUV_PARLIST* node) noexcept {
  if (node == nullptr) return TRUV_ERR_INVALID_PARAMETERS;
  const TRUV_PARAM* status = TRUV_FindParam(node, TRUV_ID_STATUS);
  if (status == nullptr) return TRUV_OK;
  return static_cast<TRUV_RESULT>(TRUV_GetParamScalar(status));
}

std::uint32_t TRUV_GetParamId(const TRUV_PARAM* param) noexcept {
  return param != nullptr ? param->id : 0;
}

std::uint32_t TRUV_GetParListType(const TRUV_PARLIST* node) noexcept {
  return node != nullptr ? IdOf(node) : 0;
}

TRUV_PARLIST* TRUV_GetParent(const TRUV_PARLIST* node) noexcept {
  return node != nullptr ? node->parent : nullptr;
}

TRUV_PARLIST* TRUV_GetFirstChild(const TRUV_PARLIST* node) noexcept {
  return node != nullptr ? node->firstChild : nullptr;
}

TRUV_PARLIST* TRUV_GetNextSibling(const TRUV_PARLIST* node) noexcept {
  return node != nullptr ? node->nextSibling : nullptr;
}

TRUV_PARAM* TRUV_GetFirstParam(const TRUV_PARLIST* node) noexcept {
  return node != nullptr && node->params != nullptr ? RecordOf(node->params) : nullptr;
}

TRUV_PARAM* TRUV_GetNextParam(const TRUV_PARAM* param) noexcept {
  if (param == nullptr) return nullptr;
  ParamElement* next = ElementOf(param)->next;
  return next != nullptr ? RecordOf(next) : nullptr;
}

const char* TRUV_GetParamText(const TRUV_PARAM* param) noexcept {
  if (param == nullptr || IsArray(param) || KindOfId(param->id) != Kind::Text) return nullptr;
  return static_cast<const char*>(AsText(param)->text);
}

const char16_t* TRUV_GetParamWideText(const TRUV_PARAM* param) noexcept {
  if (param == nullptr || IsArray(param) || KindOfId(param->id) != Kind::WText) return nullptr;
  return static_cast<const char16_t*>(AsText(param)->text);
}

const std::uint8_t* TRUV_GetParamBuffer(const TRUV_PARAM* param, std::uint32_t* size) noexcept {
  if (size != nullptr) *size = 0;
  if (param == nullptr || IsArray(param) || KindOfId(param->id) != Kind::Buffer) return nullptr;
  if (size != nullptr) *size = AsBuffer(param)->size;
  return AsBuffer(param)->bytes;
}

std::uintptr_t TRUV_GetParamScalar(const TRUV_PARAM* param) noexcept {
  if (param == nullptr || IsArray(param)) return 0;
  const Kind kind = KindOfId(param->id);
  switch (kind) {
    case Kind::U8:
      return *FixedArea(param, kind);
    case Kind::U16: {
      std::uint16_t v = 0;
      std::memcpy(&v, FixedArea(param, kind), sizeof(v));
      return v;
    }
    case Kind::U32: {
      std::uint32_t v = 0;
      std::memcpy(&v, FixedArea(param, kind), sizeof(v));
      return v;
    }
    case Kind::Address: {
      std::uintptr_t v = 0;
      std::memcpy(&v, FixedArea(param, kind), sizeof(v));
      return v;
    }
    default:
      return 0;
  }
}
