// Root script operators of the product's GUI roots: a text cut to a length, the number of a new
// web-control schedule, a port text parsed into a port list, and the console's password check.
#pragma once

#include <tgbgui/node.h>

// "truncate" (a text, an optional positive limit): the text as it is within the limit (500 by
// default), else its first limit UTF-16 units followed by "...". Empty for a missing text, an
// argument of another kind or a limit that is not a positive integer; nothing at all without an
// item under evaluation.
class NodeTruncate : public cNodeArgs<2> {
 public:
  static constexpr std::int64_t kDefaultLimit = 500;

  explicit NodeTruncate(cNode** args) noexcept : cNodeArgs<2>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "getNewWcScheduleNumber" (a data reference to the web-control schedules): one more than the
// largest schedule number, 1 for an empty list. Numbers taken from the last element would repeat
// once the list is reordered. Any other argument stays as the result (traced).
class cNodeGetNewWcScheduleNumber : public cNodeArgs<1> {
 public:
  explicit cNodeGetNewWcScheduleNumber(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "parsePorts" (a data reference to a port list, the port text): the text parsed into the list
// of cFwPort ranges, or, for a list of 16-bit ports, the first port of every parsed range; the
// result is the parse code (product::PortListCode). A reference of another kind stays as the
// result.
class cNodeParsePorts : public cNodeArgs<2> {
 public:
  static constexpr tDWORD kPortNumbersType = 3;

  explicit cNodeParsePorts(cNode** args) noexcept : cNodeArgs<2>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "checkPassword" (two values): true when executed, empty otherwise. The console edits the policy
// that holds the endpoint's password hash; there is no administrator's secret to compare.
class cNodeCheckPassword : public cNodeArgs<2> {
 public:
  explicit cNodeCheckPassword(cNode** args) noexcept : cNodeArgs<2>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// The creator for the root sinks' operator rows: takes its arguments out of `args` (null: all
// missing); the value is unused.
cNode* CreateNodeCheckPassword(cNode** args, tDWORD value);
