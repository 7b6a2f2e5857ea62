// What the entry's tests share with their test plug-in.
#pragma once

#include <quindle/types.h>

inline constexpr tIID kEntryTestIid = 0x7E5E01;
inline constexpr tPID kEntryTestPid = 0x7E5E02;
inline constexpr tDWORD kEntryTestMethods = 3;

// Sent to the root (class, id; no buffer) at each load and at the filling of the external table.
inline constexpr tDWORD kEntryEventClass = 0x7E5E0001;
inline constexpr tDWORD kEntryEventLoad = 1;
inline constexpr tDWORD kEntryEventFill = 2;

// Kind 4: how many loads the plug-in has seen (the table is rebuilt at each).
inline constexpr tPROPID kPropLoadCount = 0x20401101;
// Kind 0, get: the root cell of the plug-in (pointer-sized).
inline constexpr tPROPID kPropRootCell = 0x20C01102;

inline constexpr char kEntryRegisteredFormat[] = "EntryTest(IID_ENTRYTEST) registered [%terr]";
inline constexpr char kEntryRefusedText[] = "cannot register \"EntryTest\" interface";
