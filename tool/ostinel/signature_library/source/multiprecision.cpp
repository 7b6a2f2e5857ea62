/*
 * Builds fixed-size modular arithmetic in layers: single-word steps that pass on a carry or
 * borrow, loops that chain them over n words, long division, and modular add, subtract, multiply
 * and inverse on top. ModMul forms the double-width product and reduces it by folding or through
 * LongDivide; ModInverse runs Euclid's algorithm on LongDivide, ModMul and ModAdd. These functions
 * share the caller's MpScratch but keep to separate members of it, so nested calls can use one
 * scratch while two threads cannot. LongDivide and the modular functions return 0 on failure, and
 * out may then hold a partial result.
 */
#include "multiprecision.h"

#include <cstring>

namespace {

// The __extension__ mark lets pedantic builds accept this non-standard type.
__extension__ using Wide = unsigned __int128;

// Checked before a modular function touches a buffer, which keeps n within kMpMaxWords.
bool SupportedWords(std::size_t n) { return n == 4 || n == 8; }

} // namespace

// A wrapped sum is smaller than its operand, which reveals the carry. Both tests cannot hold at
// once: a wrapped a + b is at most 2^64 - 2 and still has room for a carryIn of 1.
MpWord MpAddWord(MpWord a, MpWord b, MpWord carryIn, MpWord* carryOut) noexcept {
  const MpWord sum = a + b;
  const MpWord total = sum + carryIn;
  *carryOut = static_cast<MpWord>(sum < a) | static_cast<MpWord>(total < sum);
  return total;
}

// If a < b, the wrapped difference is at least 1, so taking off a borrowIn of 1 cannot borrow a
// second time.
MpWord MpSubWord(MpWord a, MpWord b, MpWord borrowIn, MpWord* borrowOut) noexcept {
  const MpWord diff = a - b;
  const MpWord total = diff - borrowIn;
  *borrowOut = static_cast<MpWord>(a < b) | static_cast<MpWord>(diff < borrowIn);
  return total;
}

void MpMulWord(MpWord a, MpWord b, MpWord* high, MpWord* low) noexcept {
  const Wide product = static_cast<Wide>(a) * b;
  *high = static_cast<MpWord>(product >> 64);
  *low = static_cast<MpWord>(product);
}

MpWord MpDivWord(MpWord high, MpWord low, MpWord divisor, MpWord* remainder) noexcept {
  const Wide dividend = (static_cast<Wide>(high) << 64) | low;
  *remainder = static_cast<MpWord>(dividend % divisor);
  return static_cast<MpWord>(dividend / divisor);
}

MpWord MpAdd(MpWord* out, const MpWord* a, const MpWord* b, std::size_t n) noexcept {
  MpWord carry = 0;
  // carry is read by value before it is overwritten through the pointer, so one variable serves as
  // input and output.
  for (std::size_t i = 0; i < n; ++i) out[i] = MpAddWord(a[i], b[i], carry, &carry);
  return carry;
}

MpWord MpSub(MpWord* out, const MpWord* a, const MpWord* b, std::size_t n) noexcept {
  MpWord borrow = 0;
  for (std::size_t i = 0; i < n; ++i) out[i] = MpSubWord(a[i], b[i], borrow, &borrow);
  return borrow;
}

MpWord MpAddSmall(MpWord* a, MpWord value, std::size_t n) noexcept {
  // The value enters as the carry into word 0, so it may be a full word and not just 0 or 1.
  MpWord carry = value;
  for (std::size_t i = 0; i < n; ++i) a[i] = MpAddWord(a[i], carry, 0, &carry);
  return carry;
}

void MpScale(MpWord* out, const MpWord* a, MpWord factor, std::size_t n) noexcept {
  MpWord carry = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Wide t = static_cast<Wide>(a[i]) * factor + carry;
    out[i] = static_cast<MpWord>(t);
    carry = static_cast<MpWord>(t >> 64);
  }
  out[n] = carry;
}

void MpMul(MpWord* out, const MpWord* a, const MpWord* b, std::size_t n) noexcept {
  for (std::size_t i = 0; i < 2 * n; ++i) out[i] = 0;
  for (std::size_t i = 0; i < n; ++i) {
    MpWord carry = 0;
    for (std::size_t j = 0; j < n; ++j) {
      // The largest total is (2^64 - 1)^2 + 2 * (2^64 - 1) = 2^128 - 1, so nothing is lost.
      const Wide t = static_cast<Wide>(a[i]) * b[j] + out[i + j] + carry;
      out[i + j] = static_cast<MpWord>(t);
      carry = static_cast<MpWord>(t >> 64);
    }
    // Earlier rows end below word i + n, so the carry is stored and not added.
    out[i + n] = carry;
  }
}

int MpCompare(const MpWord* a, const MpWord* b, std::size_t n) noexcept {
  for (std::size_t i = n; i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

bool MpIsZero(const MpWord* a, std::size_t n) noexcept {
  MpWord any = 0;
  for (std::size_t i = 0; i < n; ++i) any |= a[i];
  return any == 0;
}

void MpShiftLeft(MpWord* out, const MpWord* a, unsigned bits, std::size_t n) noexcept {
  // A shift by 64 - 0 bits is undefined in C++, so zero bits has to be a plain copy.
  if (bits == 0) {
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i];
    out[n] = 0;
    return;
  }
  MpWord spill = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const MpWord word = a[i];
    out[i] = (word << bits) | spill;
    spill = word >> (64 - bits);
  }
  out[n] = spill;
}

// Schoolbook division in base 2^64 (Knuth's Algorithm D). Leading zero words are trimmed first;
// then a dividend shorter than the divisor is itself the remainder, a one-word divisor needs only
// word division, and the rest goes through digit estimates.
int LongDivide(MpWord* quotient, MpWord* remainder, const MpWord* dividend, std::size_t dividendWords,
               const MpWord* divisor, std::size_t divisorWords, MpScratch* scratch) noexcept {
  if (dividend == nullptr || divisor == nullptr || remainder == nullptr || scratch == nullptr) return 0;
  if (dividendWords == 0 || dividendWords > 2 * kMpMaxWords || divisorWords == 0 || divisorWords > kMpMaxWords)
    return 0;
  std::size_t dn = divisorWords;
  while (dn > 0 && divisor[dn - 1] == 0) --dn;
  if (dn == 0) return 0;
  std::size_t nn = dividendWords;
  while (nn > 0 && dividend[nn - 1] == 0) --nn;

  // The full lengths are cleared because the code below writes only the trimmed ones.
  if (quotient != nullptr) std::memset(quotient, 0, dividendWords * sizeof(MpWord));
  std::memset(remainder, 0, divisorWords * sizeof(MpWord));
  if (nn < dn) {
    for (std::size_t i = 0; i < nn; ++i) remainder[i] = dividend[i];
    return 1;
  }
  if (dn == 1) {
    MpWord rest = 0;
    for (std::size_t i = nn; i-- > 0;) {
      // rest stays below divisor[0], which is what MpDivWord requires of its high word.
      const MpWord q = MpDivWord(rest, dividend[i], divisor[0], &rest);
      if (quotient != nullptr) quotient[i] = q;
    }
    remainder[0] = rest;
    return 1;
  }

  // Normalise so the divisor's top bit is set; quotient digit estimates are then off by at most two.
  const unsigned shift = static_cast<unsigned>(__builtin_clzll(divisor[dn - 1]));
  MpWord* u = scratch->dividend;
  MpWord* v = scratch->divisor;
  // MpShiftLeft writes dn + 1 words, one more than v can hold for an eight-word divisor.
  MpWord spill[kMpMaxWords + 1];
  MpShiftLeft(spill, divisor, shift, dn);
  for (std::size_t i = 0; i < dn; ++i) v[i] = spill[i];
  MpShiftLeft(u, dividend, shift, nn);

  const MpWord top = v[dn - 1];
  const MpWord next = v[dn - 2];
  // Digits come out from the top: with nn = 8 and dn = 4, j runs from 4 down to 0.
  for (std::size_t j = nn - dn + 1; j-- > 0;) {
    MpWord qhat;
    MpWord rhat;
    bool rhatOverflow = false;
    // Here the quotient estimate would not fit a word, so MpDivWord must not be called; the
    // estimate starts at the largest word instead.
    if (u[j + dn] >= top) {
      qhat = ~MpWord{0};
      const Wide r = ((static_cast<Wide>(u[j + dn]) << 64) | u[j + dn - 1]) - static_cast<Wide>(qhat) * top;
      rhatOverflow = (r >> 64) != 0;
      rhat = static_cast<MpWord>(r);
    } else {
      qhat = MpDivWord(u[j + dn], u[j + dn - 1], top, &rhat);
    }
    // The second divisor word corrects the estimate. Once rhat passes 2^64 the right side exceeds
    // any possible product, so the test ends.
    while (!rhatOverflow &&
           static_cast<Wide>(qhat) * next > ((static_cast<Wide>(rhat) << 64) | u[j + dn - 2])) {
      --qhat;
      const MpWord before = rhat;
      rhat += top;
      rhatOverflow = rhat < before;
    }
    // Multiply and subtract; add back once when the estimate was still one too large.
    MpWord borrow = 0;
    MpWord carry = 0;
    for (std::size_t i = 0; i < dn; ++i) {
      const Wide p = static_cast<Wide>(qhat) * v[i] + carry;
      carry = static_cast<MpWord>(p >> 64);
      u[i + j] = MpSubWord(u[i + j], static_cast<MpWord>(p), borrow, &borrow);
    }
    u[j + dn] = MpSubWord(u[j + dn], carry, borrow, &borrow);
    if (borrow != 0) {
      --qhat;
      MpWord c = 0;
      for (std::size_t i = 0; i < dn; ++i) u[i + j] = MpAddWord(u[i + j], v[i], c, &c);
      // The carry out of this word cancels the earlier borrow and is dropped.
      u[j + dn] += c;
    }
    if (quotient != nullptr) quotient[j] = qhat;
  }
  for (std::size_t i = 0; i < dn; ++i) {
    // Undoes the normalising shift; zero is handled apart because a shift by 64 is undefined.
    remainder[i] = shift == 0 ? u[i] : (u[i] >> shift) | (u[i + 1] << (64 - shift));
  }
  return 1;
}

int ModAdd(MpWord* out, const MpWord* a, const MpWord* b, const MpWord* m, std::size_t lengthBytes) noexcept {
  const std::size_t n = lengthBytes / 8;
  if (!SupportedWords(n) || lengthBytes % 8 != 0) return 0;
  // A carry means the true sum is 2^w + out, so m is subtracted until a borrow cancels it. For
  // inputs below m the first pass does that; the step limit stops other inputs.
  if (MpAdd(out, a, b, n) != 0) {
    int steps = 0;
    while (MpSub(out, out, m, n) == 0) {
      if (++steps == 3) return 0;
    }
  }
  if (MpCompare(out, m, n) >= 0) MpSub(out, out, m, n);
  return 1;
}

int ModSub(MpWord* out, const MpWord* a, const MpWord* b, const MpWord* m, std::size_t lengthBytes) noexcept {
  const std::size_t n = lengthBytes / 8;
  if (!SupportedWords(n) || lengthBytes % 8 != 0) return 0;
  // After a borrow out is 2^w too large, and adding m until it carries removes that. In 3 bits
  // with m = 7, 2 - 5 gives 5, then 5 + 7 = 12 carries and leaves 4.
  if (MpSub(out, a, b, n) != 0) {
    int steps = 0;
    while (MpAdd(out, out, m, n) == 0) {
      if (++steps == 3) return 0;
    }
  }
  if (MpCompare(out, m, n) >= 0) MpSub(out, out, m, n);
  return 1;
}

int ModMul(MpWord* out, const MpWord* a, const MpWord* b, const MpWord* m, std::size_t lengthBytes, int kind,
           MpScratch* scratch) noexcept {
  const std::size_t n = lengthBytes / 8;
  if (!SupportedWords(n) || lengthBytes % 8 != 0 || scratch == nullptr) return 0;
  MpWord* t = scratch->product;
  MpMul(t, a, b, n);
  if (kind == kMpReduceGeneral) return LongDivide(nullptr, out, t, 2 * n, m, n, scratch);
  if (kind != kMpReduceHalfPlus && kind != kMpReduceFullMinus) return 0;

  // 2^w is congruent to k (kind 2) or -k (kind 1): fold the high half in twice.
  const MpWord k = kind == kMpReduceFullMinus ? MpWord{0} - m[0] : m[0] << 1;
  MpWord f[kMpMaxWords + 1];
  // In 8 bits with m = 251, k is 5. The product 40000 is 156 * 256 + 64; 156 * 5 = 780 is 3 * 256
  // + 12, so t becomes 76, and the second fold adds 3 * 5 to give 91.
  MpScale(f, t + n, k, n);
  MpWord gamma = kind == kMpReduceFullMinus ? MpAdd(t, t, f, n) : MpSub(t, t, f, n);
  MpWord high;
  MpWord low;
  // The second fold is an addition for both kinds: in kind 1 the leftover multiples of 2^w are
  // negative, and so is their factor.
  MpMulWord(f[n] + gamma, k, &high, &low);
  if (high != 0) return 0;
  if (MpAddSmall(t, low, n) != 0) {
    int steps = 0;
    while (MpSub(t, t, m, n) == 0) {
      if (++steps == 2) return 0;
    }
  }
  if (MpCompare(t, m, n) >= 0) MpSub(t, t, m, n);
  for (std::size_t i = 0; i < n; ++i) out[i] = t[i];
  return 1;
}

// Extended Euclid that tracks only the coefficient of a. Its sign alternates, so t and tPrev hold
// magnitudes and odd holds the sign. For a = 3 and m = 7 the first quotient is 2 with remainder 1;
// one round gives t = 2 with odd set, and the result is 7 - 2 = 5, as 3 * 5 = 15 = 1 mod 7.
int ModInverse(MpWord* out, const MpWord* a, const MpWord* m, std::size_t words, int kind,
               MpScratch* scratch) noexcept {
  if (!SupportedWords(words) || scratch == nullptr || MpIsZero(a, words)) return 0;
  MpWord* big = scratch->inverse[0];
  MpWord* small = scratch->inverse[1];
  MpWord* q = scratch->inverse[2];
  MpWord* r = scratch->inverse[3];
  MpWord* tPrev = scratch->inverse[4];
  MpWord* t = scratch->inverse[5];
  const std::size_t bytes = words * 8;
  for (std::size_t i = 0; i < words; ++i) {
    big[i] = m[i];
    small[i] = a[i];
    tPrev[i] = 0;
    t[i] = 0;
  }
  t[0] = 1;
  MpWord quotient[2 * kMpMaxWords];
  if (LongDivide(quotient, r, big, words, small, words, scratch) == 0) return 0;
  for (std::size_t i = 0; i < words; ++i) q[i] = quotient[i];
  bool odd = false;
  while (!MpIsZero(r, words)) {
    MpWord product[kMpMaxWords];
    // Q is below m after the first round; in the first round Q = m / a with a > 1.
    if (MpCompare(q, m, words) >= 0) return 0;
    if (ModMul(product, q, t, m, bytes, kind, scratch) == 0) return 0;
    if (ModAdd(product, product, tPrev, m, bytes) == 0) return 0;
    for (std::size_t i = 0; i < words; ++i) {
      tPrev[i] = t[i];
      t[i] = product[i];
      big[i] = small[i];
      small[i] = r[i];
    }
    if (LongDivide(quotient, r, big, words, small, words, scratch) == 0) return 0;
    for (std::size_t i = 0; i < words; ++i) q[i] = quotient[i];
    odd = !odd;
  }
  // A remainder of 0 with a divisor other than 1 means a and m share a factor.
  MpWord one[kMpMaxWords] = {1};
  if (MpCompare(small, one, words) != 0) return 0;
  if (odd) {
    MpWord zero[kMpMaxWords] = {};
    if (ModSub(out, zero, t, m, bytes) == 0) return 0;
  } else {
    for (std::size_t i = 0; i < words; ++i) out[i] = t[i];
  }
  return 1;
}
