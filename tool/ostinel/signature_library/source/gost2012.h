#pragma once

// GOST R 34.10-2012 signature verification over the library's own arithmetic. Keys, digests and
// signatures are little-endian byte strings of L bytes per number.

#include "gost2012_tables.h"
#include "multiprecision.h"

inline constexpr int kGost2012Weierstrass = 1;
inline constexpr int kGost2012TwistedEdwards = 2;

inline constexpr int kGost2012Valid = 0;
inline constexpr int kGost2012Error = -1;
inline constexpr int kGost2012Invalid = -3;

struct Gost2012Curve {
  int form;
  std::size_t length;
  std::size_t words;
  int kind;
  int id;
  MpWord p[kMpMaxWords];
  MpWord q[kMpMaxWords];
  MpWord a[kMpMaxWords];
  MpWord b[kMpMaxWords];
  MpWord d[kMpMaxWords];
  MpWord s[kMpMaxWords];
  MpWord t[kMpMaxWords];
  const Gost2012AffinePoint* base;
  const Gost2012AffinePoint* table;
};

struct Gost2012Point {
  MpWord x[kMpMaxWords];
  MpWord y[kMpMaxWords];
  MpWord z[kMpMaxWords];
  bool infinity;
  int form;
  std::size_t length;
};

// One check's work area; zero it before use and wipe it before release.
struct Gost2012Verifier {
  Gost2012Curve curve;
  Gost2012Point key;
  MpWord e[kMpMaxWords];
  MpWord r[kMpMaxWords];
  MpWord s[kMpMaxWords];
  MpWord v[kMpMaxWords];
  MpWord z1[kMpMaxWords];
  MpWord z2[kMpMaxWords];
  Gost2012Point sum;
  Gost2012Point running;
  Gost2012Point product;
  Gost2012Point step;
  MpWord field[8][kMpMaxWords];
  MpScratch scratch;
};

int Gost2012SelectParamSet(int id, Gost2012Curve* curve) noexcept;
int Gost2012LoadPoint(const Gost2012Curve* curve, const std::uint8_t* x, const std::uint8_t* y, int form,
                      Gost2012Point* point, MpScratch* scratch) noexcept;
int Gost2012PointOnCurve(const Gost2012Point* point, const Gost2012Curve* curve, MpScratch* scratch) noexcept;
int Gost2012VerifyDigest(Gost2012Verifier* verifier, const std::uint8_t* digest, std::size_t digestLength,
                         const std::uint8_t* signature, std::size_t signatureLength) noexcept;

// scalar*P for the curve's base point P, as affine short Weierstrass coordinates of `length` bytes
// each; the scalar (little-endian, `length` bytes) must lie in 1..q-1. For the signing side of
// tests, which has no secrets to keep from timing. Returns 1, or 0 on failure.
int Gost2012MultiplyBase(Gost2012Verifier* work, const std::uint8_t* scalar, std::uint8_t* x,
                         std::uint8_t* y) noexcept;

// For curves outside the supported sets (tests with published example curves): fills the curve
// record of a short Weierstrass curve and computes its fixed-base table into `table`, which must
// hold kGost2012TableEntries entries and outlive the record.
int Gost2012LoadCustomCurve(Gost2012Curve* curve, std::size_t length, int kind, const MpWord* p, const MpWord* q,
                            const MpWord* a, const MpWord* b, const Gost2012AffinePoint* base,
                            Gost2012AffinePoint* table, Gost2012Verifier* work) noexcept;
