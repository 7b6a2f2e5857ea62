/*
 * Verifies GOST R 34.10-2012 signatures and multiplies a curve's base point, on Weierstrass curves
 * in projective coordinates and on twisted Edwards curves in inverted ones. A caller fills a curve
 * from a parameter set or from its own numbers, loads the public key as a point and then verifies
 * a digest. Loading a point does not test the curve equation; Gost2012PointOnCurve does that as a
 * separate step. Field carries the arithmetic modulo p and a lasting success flag, so the point
 * formulas run straight through and their callers check once at the end. The larger working
 * numbers and points live in the caller's Gost2012Verifier, which therefore serves one call at a
 * time.
 */
#include "gost2012.h"

#include <signature_library/truv.h>
#include <cstring>

namespace {

// These are the ids that SignatureBytesOf in armour_frame.cpp accepts, so a new set needs an entry
// in both places.
const Gost2012SetData* FindSet(int id) {
  switch (id) {
    case 1: return &kGost2012Set1;
    case 2: return &kGost2012Set2;
    case 3: return &kGost2012Set3;
    case 4: return &kGost2012Set4;
    case 100: return &kGost2012Set100;
    case 101: return &kGost2012Set101;
    case 102: return &kGost2012Set102;
    default: return nullptr;
  }
}

void Copy(MpWord* out, const MpWord* in, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = in[i];
}

// Field arithmetic modulo p that remembers whether every step succeeded.
class Field {
 public:
  Field(const Gost2012Curve* curve, MpScratch* scratch) : curve_(curve), scratch_(scratch) {}

  void Mul(MpWord* out, const MpWord* a, const MpWord* b) {
    ok_ &= ModMul(out, a, b, curve_->p, curve_->length, curve_->kind, scratch_);
  }
  void Add(MpWord* out, const MpWord* a, const MpWord* b) { ok_ &= ModAdd(out, a, b, curve_->p, curve_->length); }
  void Sub(MpWord* out, const MpWord* a, const MpWord* b) { ok_ &= ModSub(out, a, b, curve_->p, curve_->length); }
  // The inverse takes the size in 64-bit words, while the other operations take it in bytes.
  void Inverse(MpWord* out, const MpWord* a) {
    ok_ &= ModInverse(out, a, curve_->p, curve_->words, curve_->kind, scratch_);
  }
  bool IsZero(const MpWord* a) const { return MpIsZero(a, curve_->words); }
  bool Equal(const MpWord* a, const MpWord* b) const { return MpCompare(a, b, curve_->words) == 0; }
  bool ok() const { return ok_ != 0; }
  const Gost2012Curve& curve() const { return *curve_; }
  std::size_t words() const { return curve_->words; }

 private:
  const Gost2012Curve* curve_;
  MpScratch* scratch_;
  // Each result is ANDed in, so one failure sticks for the life of the object; after it the
  // computed numbers mean nothing.
  int ok_ = 1;
};

using Number = MpWord[kMpMaxWords];

// The flag alone marks the point at infinity. The zeroed coordinates are no valid point, so code
// must test the flag before it uses them.
void SetInfinity(Gost2012Point* point, const Gost2012Curve& curve) {
  std::memset(point, 0, sizeof(*point));
  point->infinity = true;
  point->form = curve.form;
  point->length = curve.length;
}

// With Z = 1 the given x and y become X and Y directly. For an Edwards curve they must therefore
// already be the inverted values 1/u and 1/v.
void FromAffine(Gost2012Point* point, const Gost2012AffinePoint& affine, const Gost2012Curve& curve) {
  std::memset(point, 0, sizeof(*point));
  Copy(point->x, affine.x, curve.words);
  Copy(point->y, affine.y, curve.words);
  point->z[0] = 1;
  point->form = curve.form;
  point->length = curve.length;
}

// The negative of a point flips y on a Weierstrass curve and u on an Edwards curve; changing the
// sign of X = Z/u does the latter.
void Negate(Field& f, Gost2012Point* point) {
  const Number zero = {};
  if (point->infinity) return;
  if (f.curve().form == kGost2012Weierstrass)
    f.Sub(point->y, zero, point->y);
  else
    f.Sub(point->x, zero, point->x);
}

// The new coordinates are collected in temporaries and copied at the end, so out may be the same
// point as in.
void Double(Field& f, Gost2012Point* out, const Gost2012Point& in) {
  const std::size_t n = f.words();
  if (in.infinity) {
    *out = in;
    return;
  }
  Number x3, y3, z3, t0, t1, t2, t3;
  if (f.curve().form == kGost2012Weierstrass) {
    // A point with y = 0 is its own negative, so its double is infinity.
    if (f.IsZero(in.y)) {
      SetInfinity(out, f.curve());
      return;
    }
    Number w, s, b, h;
    f.Mul(t0, in.z, in.z);
    f.Mul(w, f.curve().a, t0);      // a*Z^2
    f.Mul(t1, in.x, in.x);
    f.Add(t2, t1, t1);
    f.Add(t2, t2, t1);               // 3*X^2
    f.Add(w, w, t2);
    // From here s is Y*Z, and w is 3*X^2 + a*Z^2, the numerator of the tangent's slope.
    f.Mul(s, in.y, in.z);
    f.Mul(t0, in.x, in.y);
    f.Mul(b, t0, s);                 // B = X*Y*s
    f.Add(t1, b, b);
    f.Add(t1, t1, t1);               // 4B
    f.Add(t2, t1, t1);               // 8B
    f.Mul(h, w, w);
    f.Sub(h, h, t2);                 // h = w^2 - 8B
    f.Mul(t0, h, s);
    f.Add(x3, t0, t0);               // 2*h*s
    f.Sub(t3, t1, h);
    f.Mul(y3, w, t3);                // w*(4B - h)
    f.Mul(t0, in.y, s);              // Y*s
    f.Mul(t0, t0, t0);               // Y^2*s^2
    f.Add(t0, t0, t0);
    f.Add(t0, t0, t0);
    f.Add(t0, t0, t0);
    f.Sub(y3, y3, t0);
    f.Mul(t0, s, s);
    f.Mul(t0, t0, s);
    f.Add(t0, t0, t0);
    f.Add(t0, t0, t0);
    f.Add(z3, t0, t0);               // 8*s^3
  } else {
    // Inverted coordinates stand for u = Z/X and v = Z/Y. The results are X = c*d, Y = e*(c -
    // 2*d'*Z^2) and Z = d*e, where d' is the curve's coefficient d and not the local d.
    Number a, b, c, d, e;
    f.Mul(a, in.x, in.x);
    f.Mul(b, in.y, in.y);
    f.Add(c, a, b);
    f.Sub(d, a, b);
    f.Add(t0, in.x, in.y);
    // (X + Y)^2 - X^2 - Y^2 leaves e = 2*X*Y at the price of one squaring.
    f.Mul(e, t0, t0);
    f.Sub(e, e, a);
    f.Sub(e, e, b);
    f.Mul(x3, c, d);
    f.Mul(t0, in.z, in.z);
    f.Mul(t0, t0, f.curve().d);
    f.Add(t0, t0, t0);
    f.Sub(t0, c, t0);
    f.Mul(y3, e, t0);
    f.Mul(z3, d, e);
  }
  out->infinity = false;
  out->form = in.form;
  out->length = in.length;
  Copy(out->x, x3, n);
  Copy(out->y, y3, n);
  Copy(out->z, z3, n);
  if (f.IsZero(out->z)) SetInfinity(out, f.curve());
}

// Compares X1*Z2 with X2*Z1, and the same for Y, which avoids an inversion. Neither point may be
// infinity.
bool SamePoint(Field& f, const Gost2012Point& p1, const Gost2012Point& p2) {
  Number l, r;
  f.Mul(l, p1.x, p2.z);
  f.Mul(r, p2.x, p1.z);
  if (!f.Equal(l, r)) return false;
  f.Mul(l, p1.y, p2.z);
  f.Mul(r, p2.y, p1.z);
  return f.Equal(l, r);
}

// out may be either operand.
void Add(Field& f, Gost2012Point* out, const Gost2012Point& p1, const Gost2012Point& p2) {
  const std::size_t n = f.words();
  if (p1.infinity) {
    *out = p2;
    return;
  }
  if (p2.infinity) {
    *out = p1;
    return;
  }
  Number x3, y3, z3, t0, t1;
  if (f.curve().form == kGost2012Weierstrass) {
    Number u, v, vv, vvv, r, zz, a;
    f.Mul(t0, p2.y, p1.z);
    f.Mul(t1, p1.y, p2.z);
    // u and v are the differences in y and x over the common denominator Z1*Z2; t1 keeps Y1*Z2 for
    // the last step of y3.
    f.Sub(u, t0, t1);
    f.Mul(t0, p2.x, p1.z);
    f.Mul(r, p1.x, p2.z);
    f.Sub(v, t0, r);
    // Equal x means the same point or opposite ones. The general formula would give Z = 0 for
    // both, so the first is doubled and the second is infinity.
    if (f.IsZero(v)) {
      if (f.IsZero(u)) {
        const Gost2012Point copy = p1;
        Double(f, out, copy);
      } else {
        SetInfinity(out, f.curve());
      }
      return;
    }
    f.Mul(vv, v, v);
    f.Mul(vvv, vv, v);
    f.Mul(r, vv, r);                 // v^2*X1*Z2
    f.Mul(zz, p1.z, p2.z);
    f.Mul(a, u, u);
    f.Mul(a, a, zz);
    f.Sub(a, a, vvv);
    f.Sub(a, a, r);
    f.Sub(a, a, r);
    f.Mul(x3, v, a);
    f.Sub(t0, r, a);
    f.Mul(y3, u, t0);
    f.Mul(t0, vvv, t1);              // v^3*Y1*Z2
    f.Sub(y3, y3, t0);
    f.Mul(z3, vvv, zz);
  } else {
    Number a, b, c, d, e, h, i;
    f.Mul(a, p1.z, p2.z);
    f.Mul(b, a, a);
    f.Mul(b, b, f.curve().d);
    f.Mul(c, p1.x, p2.x);
    f.Mul(d, p1.y, p2.y);
    f.Mul(e, c, d);
    f.Sub(h, c, d);
    f.Add(t0, p1.x, p1.y);
    f.Add(t1, p2.x, p2.y);
    // (X1 + Y1)*(X2 + Y2) less c and d leaves i = X1*Y2 + X2*Y1 with one multiplication.
    f.Mul(i, t0, t1);
    f.Sub(i, i, c);
    f.Sub(i, i, d);
    f.Add(t0, e, b);
    f.Mul(x3, t0, h);
    f.Sub(t0, e, b);
    f.Mul(y3, t0, i);
    f.Mul(z3, a, h);
    f.Mul(z3, z3, i);
    // Opposite points end here: with X2 = -X1, Y2 = Y1 and equal Z, i is X1*Y1 - X1*Y1 = 0.
    // Infinity has no inverted coordinates, so it has to be set through the flag.
    if (f.IsZero(z3)) {
      if (SamePoint(f, p1, p2)) {
        const Gost2012Point copy = p1;
        Double(f, out, copy);
      } else {
        SetInfinity(out, f.curve());
      }
      return;
    }
  }
  out->infinity = false;
  out->form = p1.form;
  out->length = p1.length;
  Copy(out->x, x3, n);
  Copy(out->y, y3, n);
  Copy(out->z, z3, n);
}

// The digit must lie inside one word. That holds for widths 4 and 8 at multiples of the width;
// width 4 at bit 68 reads bits 4 to 7 of word 1.
unsigned DigitBits(const MpWord* z, std::size_t at, unsigned width) {
  const std::size_t word = at / 64;
  const unsigned bit = static_cast<unsigned>(at % 64);
  return static_cast<unsigned>(z[word] >> bit) & ((1u << width) - 1);
}

// Yao's method over the table of 2^(w*i)*P with signed digits of w bits.
void FixedBaseMultiply(Field& f, Gost2012Point* result, const MpWord* z, Gost2012Point* running,
                       Gost2012Point* entry) {
  const Gost2012Curve& curve = f.curve();
  const unsigned width = curve.length == 32 ? 4 : 8;
  // Both lengths give 64 digits, 256 / 4 or 512 / 8, and the last carry makes a 65th, so the table
  // needs an entry for that one too.
  const std::size_t count = curve.length * 8 / width;
  int digits[kGost2012TableEntries] = {};
  unsigned carry = 0;
  for (std::size_t i = 0; i < count; ++i) {
    unsigned value = DigitBits(z, i * width, width) + carry;
    carry = 0;
    // Moves digits into -8..7 for width 4 or -128..127 for width 8, and the carry makes up the
    // difference. The number 15 becomes digit -1 with a carry into digit 1, and 16 - 1 = 15.
    if (value >= (1u << (width - 1))) {
      digits[i] = static_cast<int>(value) - (1 << width);
      carry = 1;
    } else {
      digits[i] = static_cast<int>(value);
    }
  }
  digits[count] = static_cast<int>(carry);

  auto addEntry = [&](Gost2012Point* sum, std::size_t i) {
    FromAffine(entry, curve.table[i], curve);
    if (digits[i] < 0) Negate(f, entry);
    Add(f, sum, *sum, *entry);
  };
  auto magnitude = [&](std::size_t i) { return digits[i] < 0 ? -digits[i] : digits[i]; };

  SetInfinity(result, curve);
  SetInfinity(running, curve);
  if (width == 4) {
    // An entry joins running at its own magnitude and is then added to the result once per
    // remaining round, so magnitude 3 counts at d = 3, 2 and 1. The addition to the result must
    // stay outside the inner loop.
    for (int d = 8; d >= 1; --d) {
      for (std::size_t i = 0; i <= count; ++i)
        if (magnitude(i) == d) addEntry(running, i);
      Add(f, result, *result, *running);
    }
    return;
  }
  // Splits a magnitude into 8*k + j to need 16 + 7 rounds instead of 128. For 100 the entry joins
  // at k = 12 and counts 12 times, the three doublings make that 96, and j = 4 adds the other 4.
  for (int k = 16; k >= 1; --k) {
    for (std::size_t i = 0; i <= count; ++i)
      if (magnitude(i) / 8 == k) addEntry(running, i);
    Add(f, result, *result, *running);
  }
  for (int twice = 0; twice < 3; ++twice) Double(f, result, *result);
  // The second pass sums other multiples, so nothing of the first may remain in running.
  SetInfinity(running, curve);
  for (int j = 7; j >= 1; --j) {
    for (std::size_t i = 0; i <= count; ++i)
      if (magnitude(i) % 8 == j) addEntry(running, i);
    if (!running->infinity) Add(f, result, *result, *running);
  }
}

// Doubles and adds from the highest set bit down; a scalar of zero gives infinity. The base is
// read again in each round, so it must not be the result point.
void VariableBaseMultiply(Field& f, Gost2012Point* result, const MpWord* z, const Gost2012Point& base) {
  const std::size_t bits = f.words() * 64;
  std::size_t top = bits;
  while (top > 0 && ((z[(top - 1) / 64] >> ((top - 1) % 64)) & 1) == 0) --top;
  if (top == 0) {
    SetInfinity(result, f.curve());
    return;
  }
  *result = base;
  // The top bit is covered by starting from base. For z = 5 the rounds give 2P, then 4P + P = 5P.
  for (std::size_t bit = top - 1; bit-- > 0;) {
    Double(f, result, *result);
    if ((z[bit / 64] >> (bit % 64)) & 1) Add(f, result, *result, base);
  }
}

// Affine Weierstrass x of a point, through the birational map for twisted Edwards points.
void AffineX(Field& f, MpWord* x, const Gost2012Point& point) {
  Number t0, t1;
  if (f.curve().form == kGost2012Weierstrass) {
    f.Inverse(t0, point.z);
    f.Mul(x, point.x, t0);
    return;
  }
  // The map is x = s*(1 + v)/(1 - v) + t, and v = Z/Y turns the fraction into (Y + Z)/(Y - Z). The
  // point must not be infinity, which has no affine x.
  f.Sub(t0, point.y, point.z);
  f.Inverse(t0, t0);
  f.Add(t1, point.z, point.y);
  f.Mul(t1, t1, t0);
  f.Mul(t1, t1, f.curve().s);
  f.Add(x, t1, f.curve().t);
}

// Copies the bytes into the words as they lie, which reads them as a little-endian number on a
// little-endian host. The words above length are cleared, and the result is always true.
bool ReadNumber(MpWord* out, const std::uint8_t* bytes, std::size_t length) {
  std::memset(out, 0, kMpMaxWords * sizeof(MpWord));
  std::memcpy(out, bytes, length);
  return true;
}

} // namespace

int Gost2012SelectParamSet(int id, Gost2012Curve* curve) noexcept {
  const Gost2012SetData* set = FindSet(id);
  if (set == nullptr || curve == nullptr) return 0;
  std::memset(curve, 0, sizeof(*curve));
  curve->form = set->form;
  curve->length = static_cast<std::size_t>(set->length);
  curve->words = curve->length / 8;
  curve->kind = set->kind;
  curve->id = set->id;
  Copy(curve->p, set->p, kMpMaxWords);
  Copy(curve->q, set->q, kMpMaxWords);
  Copy(curve->a, set->a, kMpMaxWords);
  Copy(curve->b, set->b, kMpMaxWords);
  Copy(curve->d, set->d, kMpMaxWords);
  Copy(curve->s, set->s, kMpMaxWords);
  Copy(curve->t, set->t, kMpMaxWords);
  // Base and table stay in the parameter set's own data and are only pointed to.
  curve->base = &set->base;
  curve->table = set->table;
  return 1;
}

// The form describes the coordinates passed in. Weierstrass coordinates are converted for an
// Edwards curve, but not the other way round.
int Gost2012LoadPoint(const Gost2012Curve* curve, const std::uint8_t* x, const std::uint8_t* y, int form,
                      Gost2012Point* point, MpScratch* scratch) noexcept {
  if (curve == nullptr || x == nullptr || y == nullptr || point == nullptr || scratch == nullptr) return 0;
  const std::size_t n = curve->words;
  Number xn, yn;
  ReadNumber(xn, x, curve->length);
  ReadNumber(yn, y, curve->length);
  // Coordinates from outside must already be reduced: the modular layer relies on it.
  if (MpCompare(xn, curve->p, n) >= 0 || MpCompare(yn, curve->p, n) >= 0) return 0;
  Field f(curve, scratch);
  SetInfinity(point, *curve);
  point->infinity = false;
  if (form == curve->form) {
    if (form == kGost2012Weierstrass) {
      Copy(point->x, xn, n);
      Copy(point->y, yn, n);
      point->z[0] = 1;
    } else {
      // (u, v) is (Z/X, Z/Y): take Z = u*v.
      Copy(point->x, yn, n);
      Copy(point->y, xn, n);
      // Z/X = u*v/v = u and Z/Y = u*v/u = v, which is why x takes v and y takes u.
      f.Mul(point->z, xn, yn);
    }
  } else if (form == kGost2012Weierstrass && curve->form == kGost2012TwistedEdwards) {
    Number xt, minus, plus;
    f.Sub(xt, xn, curve->t);
    f.Sub(minus, xt, curve->s);
    f.Add(plus, xt, curve->s);
    // The map is u = (x - t)/y and v = (x - t - s)/(x - t + s). Multiplying out the denominators
    // gives these three products without an inversion.
    f.Mul(point->x, yn, minus);
    f.Mul(point->y, xt, plus);
    f.Mul(point->z, xt, minus);
  } else {
    return 0;
  }
  // Points of small order have no place in the inverted twisted Edwards coordinates.
  if (!f.ok() || (curve->form == kGost2012TwistedEdwards &&
                  (f.IsZero(point->x) || f.IsZero(point->y) || f.IsZero(point->z)))) {
    SetInfinity(point, *curve);
    return 0;
  }
  return 1;
}

// Returns 0 for infinity and for a point loaded for another form or length, as well as for one
// that fails the equation.
int Gost2012PointOnCurve(const Gost2012Point* point, const Gost2012Curve* curve, MpScratch* scratch) noexcept {
  if (point == nullptr || curve == nullptr || scratch == nullptr || point->infinity) return 0;
  if (point->form != curve->form || point->length != curve->length) return 0;
  Field f(curve, scratch);
  if (f.IsZero(point->z)) return 0;
  Number l, r, t0, t1;
  if (curve->form == kGost2012Weierstrass) {
    // Y^2*Z = X^3 + a*X*Z^2 + b*Z^3
    f.Mul(l, point->y, point->y);
    f.Mul(l, l, point->z);
    f.Mul(t0, point->z, point->z);  // Z^2
    f.Mul(r, point->x, point->x);
    f.Mul(r, r, point->x);
    f.Mul(t1, curve->a, point->x);
    f.Mul(t1, t1, t0);
    f.Add(r, r, t1);
    f.Mul(t1, curve->b, t0);
    f.Mul(t1, t1, point->z);
    f.Add(r, r, t1);
  } else {
    // (X^2 + Y^2)*Z^2 = X^2*Y^2 + d*Z^4
    Number xx, yy, zz;
    // This is u^2 + v^2 = 1 + d*u^2*v^2 with u = Z/X and v = Z/Y, multiplied by X^2*Y^2.
    f.Mul(xx, point->x, point->x);
    f.Mul(yy, point->y, point->y);
    f.Mul(zz, point->z, point->z);
    f.Add(l, xx, yy);
    f.Mul(l, l, zz);
    f.Mul(r, xx, yy);
    f.Mul(t0, zz, zz);
    f.Mul(t0, t0, curve->d);
    f.Add(r, r, t0);
    if (f.IsZero(point->x) || f.IsZero(point->y)) return 0;
  }
  return f.ok() && f.Equal(l, r) ? 1 : 0;
}

// The signature is r followed by s, each as long as the digest. Bad arguments and failed
// arithmetic give kGost2012Error; numbers out of range or a mismatch give kGost2012Invalid.
int Gost2012VerifyDigest(Gost2012Verifier* verifier, const std::uint8_t* digest, std::size_t digestLength,
                         const std::uint8_t* signature, std::size_t signatureLength) noexcept {
  if (verifier == nullptr || digest == nullptr || signature == nullptr) return kGost2012Error;
  Gost2012Verifier& w = *verifier;
  const Gost2012Curve& curve = w.curve;
  const std::size_t length = curve.length;
  const std::size_t n = curve.words;
  if ((length != 32 && length != 64) || curve.table == nullptr || w.key.infinity ||
      w.key.length != length || w.key.form != curve.form || digestLength != length || signatureLength != 2 * length)
    return kGost2012Error;

  // Starting from the error value means a break that sets nothing reports an error, and each break
  // still reaches the wipes below.
  int result = kGost2012Error;
  Field f(&curve, &w.scratch);
  Number alpha, x;
  const Number zero = {};
  int ok = 1;
  do {
    // e = alpha mod q, and 1 where that is 0.
    ReadNumber(alpha, digest, length);
    ok &= LongDivide(nullptr, w.e, alpha, n, curve.q, n, &w.scratch);
    if (!ok) break;
    if (MpIsZero(w.e, n)) w.e[0] = 1;
    // The curve's own reduction kind goes with p, so the arithmetic modulo q uses the general one.
    ok &= ModInverse(w.v, w.e, curve.q, n, kMpReduceGeneral, &w.scratch);
    if (!ok) break;
    ReadNumber(w.r, signature, length);
    ReadNumber(w.s, signature + length, length);
    // Both halves must lie in 1..q-1, as the standard demands.
    if (MpIsZero(w.r, n) || MpIsZero(w.s, n) || MpCompare(w.r, curve.q, n) >= 0 ||
        MpCompare(w.s, curve.q, n) >= 0) {
      result = kGost2012Invalid;
      break;
    }
    // With v = 1/e this gives z1 = s*v and z2 = -r*v modulo q, the factors of the base point and
    // the key.
    ok &= ModMul(w.z1, w.s, w.v, curve.q, length, kMpReduceGeneral, &w.scratch);
    ok &= ModMul(x, w.r, w.v, curve.q, length, kMpReduceGeneral, &w.scratch);
    ok &= ModSub(w.z2, zero, x, curve.q, length);
    if (!ok) break;
    FixedBaseMultiply(f, &w.sum, w.z1, &w.running, &w.step);
    VariableBaseMultiply(f, &w.product, w.z2, w.key);
    Add(f, &w.sum, w.sum, w.product);
    if (!f.ok()) break;
    // The sum has no x coordinate here, so it cannot match r.
    if (w.sum.infinity) {
      result = kGost2012Invalid;
      break;
    }
    AffineX(f, x, w.sum);
    if (!f.ok()) break;
    Number rx;
    // x is reduced modulo p and may exceed q, while r is below q, so it must be reduced again
    // before the comparison.
    ok &= LongDivide(nullptr, rx, x, n, curve.q, n, &w.scratch);
    if (!ok) break;
    result = MpCompare(rx, w.r, n) == 0 ? kGost2012Valid : kGost2012Invalid;
  } while (false);
  TRUV_Wipe(&w.sum, sizeof(w.sum));
  TRUV_Wipe(&w.running, sizeof(w.running));
  TRUV_Wipe(&w.product, sizeof(w.product));
  TRUV_Wipe(&w.step, sizeof(w.step));
  TRUV_Wipe(&w.scratch, sizeof(w.scratch));
  return result;
}

// Gives scalar times the base point as affine Weierstrass coordinates, on Edwards curves too. The
// scalar must lie in 1..q-1, and x and y are written only on success.
int Gost2012MultiplyBase(Gost2012Verifier* work, const std::uint8_t* scalar, std::uint8_t* x,
                         std::uint8_t* y) noexcept {
  if (work == nullptr || scalar == nullptr || x == nullptr || y == nullptr) return 0;
  const Gost2012Curve& curve = work->curve;
  const std::size_t length = curve.length;
  const std::size_t n = curve.words;
  if ((length != 32 && length != 64) || curve.table == nullptr) return 0;
  Number k, ax, ay, t0;
  ReadNumber(k, scalar, length);
  int result = 0;
  Field f(&curve, &work->scratch);
  if (!MpIsZero(k, n) && MpCompare(k, curve.q, n) < 0) {
    FixedBaseMultiply(f, &work->sum, k, &work->running, &work->step);
    if (f.ok() && !work->sum.infinity) {
      AffineX(f, ax, work->sum);
      if (curve.form == kGost2012Weierstrass) {
        f.Inverse(t0, work->sum.z);
        f.Mul(ay, work->sum.y, t0);
      } else {
        // The inverse of the map that loads a Weierstrass point: y = (x - t) * X / Z.
        f.Inverse(t0, work->sum.z);
        f.Mul(t0, work->sum.x, t0);
        Number xt;
        f.Sub(xt, ax, curve.t);
        f.Mul(ay, xt, t0);
      }
      if (f.ok()) {
        std::memcpy(x, ax, length);
        std::memcpy(y, ay, length);
        result = 1;
      }
    }
  }
  // The scalar's local copy is wiped on failure as well as on success.
  TRUV_Wipe(k, sizeof(k));
  TRUV_Wipe(&work->sum, sizeof(work->sum));
  TRUV_Wipe(&work->running, sizeof(work->running));
  TRUV_Wipe(&work->step, sizeof(work->step));
  TRUV_Wipe(&work->scratch, sizeof(work->scratch));
  return result;
}

// Sets up a Weierstrass curve from the caller's numbers and fills the caller's table for
// FixedBaseMultiply. The curve keeps the base and table pointers, so both must outlive it, and the
// table needs kGost2012TableEntries entries.
int Gost2012LoadCustomCurve(Gost2012Curve* curve, std::size_t length, int kind, const MpWord* p, const MpWord* q,
                            const MpWord* a, const MpWord* b, const Gost2012AffinePoint* base,
                            Gost2012AffinePoint* table, Gost2012Verifier* work) noexcept {
  if (curve == nullptr || p == nullptr || q == nullptr || a == nullptr || b == nullptr || base == nullptr ||
      table == nullptr || work == nullptr || (length != 32 && length != 64))
    return 0;
  std::memset(curve, 0, sizeof(*curve));
  curve->form = kGost2012Weierstrass;
  curve->length = length;
  curve->words = length / 8;
  curve->kind = kind;
  const std::size_t n = curve->words;
  Copy(curve->p, p, n);
  Copy(curve->q, q, n);
  Copy(curve->a, a, n);
  Copy(curve->b, b, n);
  curve->base = base;
  curve->table = table;
  // Must match the digit width in FixedBaseMultiply, or the table holds the wrong multiples.
  const unsigned width = length == 32 ? 4 : 8;
  Field f(curve, &work->scratch);
  Gost2012Point& point = work->running;
  FromAffine(&point, *base, *curve);
  for (std::size_t i = 0; i < kGost2012TableEntries; ++i) {
    // Infinity has no affine form, so a base that reaches it cannot fill the table.
    if (point.infinity) return 0;
    Number inverse;
    f.Inverse(inverse, point.z);
    std::memset(&table[i], 0, sizeof(table[i]));
    f.Mul(table[i].x, point.x, inverse);
    f.Mul(table[i].y, point.y, inverse);
    // Moves on by a factor of 2^width: for width 4 the entries are P, 16P, 256P and so on.
    for (unsigned d = 0; d < width; ++d) Double(f, &point, point);
  }
  // A failed field step anywhere in the loop shows only here, when the table may already be partly
  // written.
  return f.ok() ? 1 : 0;
}
