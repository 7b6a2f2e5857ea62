// The rope stream reader against a plain model: a rope of leaves of two streams,
// skip markers and empty nodes (grouped under nested composites) is built from
// the input, then a script of reader operations runs on it. Every result code,
// byte and position must match what the model's flat copy of stream 1 says.
//
// Input: count byte (the count modulo 17; the byte divided by 17, modulo 3, picks
// the root: the composite of the groups, the one group of all nodes, or the first
// node alone), then per node two bytes (kind | 8 to open a new group, length),
// then the leaves' bytes in order, then the script (operation byte, argument byte).
#include <component/uvo/util/rtl_impl/remote/message_rope.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace {

using namespace uvo;
using namespace uvo::remoting;
using rope_v1::ChunkNode;

void Check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

constexpr std::uint32_t kStream = stream_ids::RequestData;

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool Empty() const { return at >= size; }
  std::uint8_t Next() { return at < size ? data[at++] : 0; }
};

struct Model {
  std::vector<std::uint8_t> bytes;
  std::size_t position = 0;
  std::size_t Remaining() const { return bytes.size() - position; }
};

std::uint32_t LittleEndian(const std::uint8_t* p, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

void CheckStateMatches(const SequentialRopeStreamReader& reader, const Model& model) {
  Check(reader.Total() == model.bytes.size());
  Check(reader.Position() == model.position);
  Check(reader.Remaining() == model.Remaining());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  const std::uint8_t countByte = in.Next();
  enum class Root { Groups, OneGroup, FirstNode };
  const auto shape = static_cast<Root>(countByte / 17 % 3);
  const unsigned count = shape == Root::FirstNode ? std::min(countByte % 17u, 1u) : countByte % 17u;

  struct LeafPlan {
    unsigned kind;
    bool newGroup;
    unsigned length;
  };
  std::vector<LeafPlan> plans;
  for (unsigned i = 0; i != count; ++i) {
    const std::uint8_t head = in.Next();
    plans.push_back(LeafPlan{head & 7u, (head & 8u) != 0, in.Next() % 24u});
  }

  // Each leaf over its own exact-size block; the model follows the same pieces.
  std::deque<std::vector<std::uint8_t>> blocks;
  std::vector<ChunkNode> leaves;
  std::vector<std::size_t> groupStarts;
  Model model;
  std::uint64_t pendingSkip = 0;
  for (std::size_t i = 0; i != plans.size(); ++i) {
    const LeafPlan& plan = plans[i];
    if ((plan.newGroup && shape == Root::Groups) || i == 0) groupStarts.push_back(i);
    switch (plan.kind) {
      case 4:
        leaves.push_back(rope_v1::MakeSkipMarker(kStream, plan.length));
        pendingSkip += plan.length;
        continue;
      case 5:
        leaves.push_back(rope_v1::MakeSkipMarker(2, plan.length));
        continue;
      case 6:
        leaves.push_back(rope_v1::MakeEmptyNode());
        continue;
      default:
        break;
    }
    auto& block = blocks.emplace_back();
    for (unsigned b = 0; b != plan.length && !in.Empty(); ++b) block.push_back(in.Next());
    const std::uint32_t tag = plan.kind == 3 ? 2 : kStream;
    leaves.push_back(rope_v1::MakeLeaf(block.data(), block.data() + block.size(), tag));
    if (tag != kStream) continue;
    const std::size_t dropped = static_cast<std::size_t>(std::min<std::uint64_t>(pendingSkip, block.size()));
    pendingSkip -= dropped;
    model.bytes.insert(model.bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(dropped), block.end());
  }
  std::vector<ChunkNode> groups;
  for (std::size_t g = 0; g != groupStarts.size(); ++g) {
    const std::size_t end = g + 1 < groupStarts.size() ? groupStarts[g + 1] : leaves.size();
    groups.push_back(rope_v1::MakeComposite(leaves.data() + groupStarts[g], leaves.data() + end));
  }
  ChunkNode root = rope_v1::MakeComposite(groups.data(), groups.data() + groups.size());
  if (shape == Root::OneGroup && !groups.empty()) root = groups.front();
  if (shape == Root::FirstNode && !leaves.empty()) root = leaves.front();

  // The stream lies in one chunk exactly when the reader collects at most one, and then that
  // chunk is the whole stream.
  const unsigned char* first = nullptr;
  const unsigned char* second = nullptr;
  const bool oneChunk = StreamInOneChunk(&root, kStream, &first, &second);
  if (oneChunk) Check(std::equal(first, second, model.bytes.begin(), model.bytes.end()));

  types::byte_vector_t flat;
  Check(ReadStreamToVector(&root, kStream, flat) == sOk);
  Check(flat.size() == model.bytes.size() && std::equal(flat.begin(), flat.end(), model.bytes.begin()));

  SequentialRopeStreamReader reader;
  Check(reader.Assign(&root, kStream) == sOk);
  CheckStateMatches(reader, model);
  Check(oneChunk == (reader.ChunkCount() <= 1));
  const std::vector<std::uint8_t> original = model.bytes;

  types::byte_vector_t scratch;
  for (int steps = 0; !in.Empty() && steps != 256; ++steps) {
    const unsigned op = in.Next() % 10;
    const unsigned arg = in.Next();
    switch (op) {
      case 0: {  // Read
        std::vector<std::uint8_t> buffer(arg + 1u);
        std::uint32_t read = 0xFFFFFFFF;
        Check(reader.Read(buffer.data(), arg, &read) == sOk);
        const std::size_t expected = std::min<std::size_t>(arg, model.Remaining());
        Check(read == expected);
        Check(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(expected),
                         model.bytes.begin() + static_cast<std::ptrdiff_t>(model.position)));
        model.position += expected;
        break;
      }
      case 1: {  // SeekTo
        const result_t result = reader.SeekTo(arg);
        Check(result == (arg <= model.bytes.size() ? sOk : eInvalidArgument));
        if (result == sOk) model.position = arg;
        break;
      }
      case 2: {  // Skip
        const result_t result = reader.Skip(arg % 16);
        Check(result == (arg % 16 <= model.Remaining() ? sOk : eInvalidArgument));
        if (result == sOk) model.position += arg % 16;
        break;
      }
      case 3: {  // DropTail
        const unsigned n = arg % 16;
        const result_t result = reader.DropTail(n);
        Check(result == (n <= model.Remaining() ? sOk : eInvalidArgument));
        if (result == sOk) model.bytes.resize(model.bytes.size() - n);
        break;
      }
      case 4: {  // ReadU32
        std::uint32_t value = 0;
        const result_t result = reader.ReadU32(&value);
        Check(result == (model.Remaining() >= 4 ? sOk : eNotFound));
        if (result == sOk) {
          Check(value == LittleEndian(model.bytes.data() + model.position, 4));
          model.position += 4;
        }
        break;
      }
      case 5: {  // ReadU64
        std::uint64_t value = 0;
        const result_t result = reader.ReadU64(&value);
        Check(result == (model.Remaining() >= 8 ? sOk : eNotFound));
        if (result == sOk) {
          const std::uint8_t* p = model.bytes.data() + model.position;
          Check(value == (std::uint64_t{LittleEndian(p + 4, 4)} << 32 | LittleEndian(p, 4)));
          model.position += 8;
        }
        break;
      }
      case 6:
      case 7: {  // ReadNullFlags, ReadTrailerU32
        std::uint32_t word = 0;
        NullFlags flags{0xFFFFFFFF, 9};
        const result_t result = op == 6 ? ReadNullFlags(reader, &flags) : ReadTrailerU32(reader, &word);
        if (op == 6) {
          Check(flags.counter == 0);
          word = flags.word;
        }
        if (model.Remaining() < 4) {
          Check(result == eInvalidSize && word == 0);
          break;
        }
        const std::uint32_t trailer = LittleEndian(model.bytes.data() + model.bytes.size() - 4, 4);
        if (op == 6 && (trailer & 0x80000000u) != 0) {
          Check(result == eInvalidVersion && word == 0);
          break;
        }
        Check(result == sOk && word == trailer);
        model.bytes.resize(model.bytes.size() - 4);
        break;
      }
      case 8: {  // GetRemainingRange
        const unsigned char* first = nullptr;
        const unsigned char* second = nullptr;
        Check(reader.GetRemainingRange(scratch, &first, &second) == sOk);
        Check(static_cast<std::size_t>(second - first) == model.Remaining());
        Check(model.Remaining() == 0 ||
              std::memcmp(first, model.bytes.data() + model.position, model.Remaining()) == 0);
        break;
      }
      case 9: {  // Assign again: the rope itself never changed
        Check(reader.Assign(&root, kStream) == sOk);
        model.bytes = original;
        model.position = 0;
        break;
      }
    }
    CheckStateMatches(reader, model);
  }
  return 0;
}
