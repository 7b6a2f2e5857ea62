// Upgrade rules: each kind one static object that the rule table points at, re-pointed at the
// row's name lists before every application, and the table with its runner.
#pragma once

#include <tgb/upg_context.h>

#include <string>

// A rule: the two lists are the runner's (never owned); single-list kinds read the source list.
class TRule {
 public:
  TRule() noexcept = default;
  TRule(const TRule&) = delete;
  TRule& operator=(const TRule&) = delete;
  virtual ~TRule() = default;

  virtual tERROR Apply(TContext* destination, TContext* source);  // 0
  virtual tERROR Apply(TContext* view);                           // 1
  // The kind and the lists: "%-8S\t[%S]" when both lists read alike, else "%-8S\t[%S] -> [%S]".
  virtual std::u16string Describe();                              // 2
  virtual const char16_t* Kind() const { return u"CUSTOM"; }      // 3

  TStrIter* sourceNames = nullptr;
  TStrIter* destinationNames = nullptr;
  TStrIter** names = &sourceNames;
};

class TRuleSelectObject : public TRule {
 public:
  tERROR Apply(TContext* destination, TContext* source) override;
  tERROR Apply(TContext* view) override;
  const char16_t* Kind() const override { return u"SELECT"; }
};

class TRuleCopyDiffNamesValue : public TRule {
 public:
  using TRule::Apply;
  tERROR Apply(TContext* destination, TContext* source) override;
  const char16_t* Kind() const override { return u"COPY_DIFF"; }
};

class TRuleCopySameNamesValue : public TRule {
 public:
  using TRule::Apply;
  tERROR Apply(TContext* destination, TContext* source) override;
  const char16_t* Kind() const override { return u"COPY_SAME"; }
};

class TRuleAndDiffNamesValue : public TRule {
 public:
  using TRule::Apply;
  tERROR Apply(TContext* destination, TContext* source) override;
  const char16_t* Kind() const override { return u"AND_DIFF"; }
};

class TRuleOrDiffNamesValue : public TRule {
 public:
  using TRule::Apply;
  tERROR Apply(TContext* destination, TContext* source) override;
  const char16_t* Kind() const override { return u"OR_DIFF"; }
};

class TRuleCopyObject : public TRule {
 public:
  using TRule::Apply;
  tERROR Apply(TContext* destination, TContext* source) override;
  const char16_t* Kind() const override { return u"COPY_OBJ"; }
};

class TRuleCopyVector : public TRule {
 public:
  using TRule::Apply;
  tERROR Apply(TContext* destination, TContext* source) override;
  const char16_t* Kind() const override { return u"COPY_VEC"; }
};

class TRuleCopyMnd : public TRule {
 public:
  using TRule::Apply;
  tERROR Apply(TContext* destination, TContext* source) override;
  const char16_t* Kind() const override { return u"COPY_MND"; }
};

class TRuleSetMnd : public TRule {
 public:
  using TRule::Apply;
  tERROR Apply(TContext* view) override;
  const char16_t* Kind() const override { return u"SET_MND"; }
};

class TRuleDeepCopyMnd : public TRule {
 public:
  using TRule::Apply;
  tERROR Apply(TContext* destination, TContext* source) override;
  const char16_t* Kind() const override { return u"COPY_MNDA"; }
};

// Writes its constant under the first name of its list.
template <class T, tDWORD Type>
class RuleSetValue : public TRule {
 public:
  explicit RuleSetValue(T value) noexcept : value_(value) {}
  using TRule::Apply;
  tERROR Apply(TContext* view) override;
  const char16_t* Kind() const override { return u"SET_CUSTOM_VALUE value_tid"; }

 private:
  T value_;
};

// One row: mode 1 the one-view Apply on view 0 (the old policy), 2 on view 1 (the profile tree),
// 3 the two-view Apply with destination view 1 and source view 0. No destination list: the
// source list serves for both. A null rule ends the table.
struct TRuleRecord {
  TRule* rule;
  tDWORD mode;
  const char16_t* sourceNames;
  const char16_t* destinationNames;
};

inline constexpr std::size_t kUpgradeRuleCount = 113;
extern const TRuleRecord UpgradeRuleTable[kUpgradeRuleCount + 1];

// Applies the table in order over [view 0 = parameters, view 1 = profile], tracing each row's
// outcome; no outcome stops the run. Two runs never overlap.
void RunRuleTable(TContext* views[2]);
// The pair [parameter view, profile view] through the table; 0 whatever the rows did.
tERROR ApplyUpgradeRules(TContext* profileView, TContext* paramView);
