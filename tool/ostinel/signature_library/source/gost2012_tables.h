#pragma once

// Constant data of the supported GOST R 34.10-2012 parameter sets.

#include "multiprecision.h"

inline constexpr std::size_t kGost2012TableEntries = 65;

struct Gost2012AffinePoint {
  MpWord x[kMpMaxWords];
  MpWord y[kMpMaxWords];
};

struct Gost2012SetData {
  int id;
  int form;
  int length;
  int kind;
  MpWord p[kMpMaxWords];
  MpWord q[kMpMaxWords];
  MpWord a[kMpMaxWords];
  MpWord b[kMpMaxWords];
  MpWord d[kMpMaxWords];
  MpWord s[kMpMaxWords];
  MpWord t[kMpMaxWords];
  // In the set's own form with Z = 1 (twisted Edwards points in inverted coordinates).
  Gost2012AffinePoint base;
  // Entry i is 2^(w*i) times the base point.
  Gost2012AffinePoint table[kGost2012TableEntries];
};

extern const Gost2012SetData kGost2012Set1;
extern const Gost2012SetData kGost2012Set2;
extern const Gost2012SetData kGost2012Set3;
extern const Gost2012SetData kGost2012Set4;
extern const Gost2012SetData kGost2012Set100;
extern const Gost2012SetData kGost2012Set101;
extern const Gost2012SetData kGost2012Set102;
