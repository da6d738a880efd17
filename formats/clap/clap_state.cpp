/*
 * Turns a State into one byte string and back. encode() appends the fields in a fixed order;
 * decode() takes them in that order through a Reader, whose position moves only when a read
 * succeeds. The first failed check ends decoding with nullopt, so a caller never sees a
 * half-filled State.
 */
#include "formats/clap/clap_state.h"

#include <bit>
#include <cstring>

namespace tarn::clapstate {
namespace {

constexpr char kMagic[8] = {'T', 'A', 'R', 'N', 'S', 'T', 'A', 'T'};

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // The cast keeps the low byte of each shift: 0x01020304 goes out as 04 03 02 01 on any machine.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Reads from a byte string that ends where the state must end.
class Reader {
 public:
  explicit Reader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  bool take32(std::uint32_t& v) {
    // pos_ never passes the size, so this subtraction cannot wrap, whereas pos_ plus a large
    // length could.
    if (bytes_.size() - pos_ < 4) return false;
    v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= std::uint32_t{bytes_[pos_ + i]} << (8 * i);
    pos_ += 4;
    return true;
  }
  bool take(std::size_t n, const std::uint8_t*& at) {
    if (bytes_.size() - pos_ < n) return false;
    at = bytes_.data() + pos_;
    pos_ += n;
    return true;
  }
  bool atEnd() const { return pos_ == bytes_.size(); }

 private:
  // Not a copy: the vector must outlive the Reader and the pointers take() hands out.
  const std::vector<std::uint8_t>& bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

std::vector<std::uint8_t> encode(const State& state) {
  std::vector<std::uint8_t> out(kMagic, kMagic + sizeof kMagic);
  put32(out, kVersion);
  put32(out, static_cast<std::uint32_t>(state.values.size()));
  for (const Value& v : state.values) {
    put32(out, v.index);
    put32(out, std::bit_cast<std::uint32_t>(v.value));
  }
  put32(out, static_cast<std::uint32_t>(state.path.size()));
  out.insert(out.end(), state.path.begin(), state.path.end());
  return out;
}

std::optional<State> decode(const std::vector<std::uint8_t>& bytes) {
  Reader r(bytes);
  const std::uint8_t* magic = nullptr;
  std::uint32_t version = 0, count = 0, length = 0;
  if (!r.take(sizeof kMagic, magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0)
    return std::nullopt;
  if (!r.take32(version) || version != kVersion) return std::nullopt;
  // Checked before reserve(), so a damaged count cannot demand a huge allocation.
  if (!r.take32(count) || count > kMaxValues) return std::nullopt;
  State state;
  state.values.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    Value v{};
    std::uint32_t bits = 0;
    if (!r.take32(v.index) || !r.take32(bits)) return std::nullopt;
    v.value = std::bit_cast<float>(bits);
    // Index and value are kept as read, duplicates and NaN included.
    state.values.push_back(v);
  }
  const std::uint8_t* path = nullptr;
  // A length of 0 passes and gives an empty path.
  if (!r.take32(length) || length > kMaxPath || !r.take(length, path)) return std::nullopt;
  state.path.assign(reinterpret_cast<const char*>(path), length);
  if (!r.atEnd()) return std::nullopt;
  return state;
}

}  // namespace tarn::clapstate
