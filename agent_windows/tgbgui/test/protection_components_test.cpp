// The component predicates: names in table order, the first true answer ends the search.
#include <tgbgui/protection_components.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Runs the three matchers over a table. The predicate of each row records the name it is given and
// holds for trueFor alone; afterwards both the answer and the whole list of recorded names are
// compared. The list proves the order and the stop together: a name skipped, repeated or asked
// after the hit makes the vectors differ.
TEST(ProtectionComponents, PredicatesAskTheNamesInOrderUntilOneHolds) {
  struct Case {
    const char* name;
    bool (*match)(std::function<bool(const char*)>);
    std::string trueFor;
    bool answer;
    std::vector<std::string> asked;
  };
  // The full list is expected both when the last name holds and when none does, so for "AmsiTask"
  // and "Protection" only the answer tells the rows apart.
  const std::vector<std::string> protection = {"File_Monitoring", "Mail_Monitoring", "Web_Monitoring", "ids",
                                               "Firewall",        "SW2",             "AmsiTask"};
  const std::vector<std::string> controls = {"HipsTask", "EntAppControl", "DeviceControl", "WebControl",
                                             "IntegrityMonitorOnAccessTask"};
  std::vector<std::string> withGroup = {"Protection"};
  withGroup.insert(withGroup.end(), protection.begin(), protection.end());
  const Case cases[] = {
      {"last protection name", &MatchesAnyProtectionComponent, "AmsiTask", true, protection},
      {"first protection name", &MatchesAnyProtectionComponent, "File_Monitoring", true, {"File_Monitoring"}},
      {"group name is no member", &MatchesAnyProtectionComponent, "Protection", false, protection},
      {"group name first", &MatchesProtectionOrAnyComponent, "Protection", true, {"Protection"}},
      {"member after the group", &MatchesProtectionOrAnyComponent, "ids", true,
       {"Protection", "File_Monitoring", "Mail_Monitoring", "Web_Monitoring", "ids"}},
      {"control names", &MatchesAnyProtectionComponentEx, "WebControl", true,
       {"HipsTask", "EntAppControl", "DeviceControl", "WebControl"}},
      {"no control holds", &MatchesAnyProtectionComponentEx, "Firewall", false, controls},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    EXPECT_EQ(c.match([&](const char* name) {
      asked.emplace_back(name);
      // trueFor is a std::string, so this compares characters and not the addresses of two
      // literals.
      return c.trueFor == name;
    }),
              c.answer);
    EXPECT_EQ(asked, c.asked);
  }
  // nullptr becomes an empty std::function, which throws this on its first call; the matchers let
  // it through.
  EXPECT_THROW(MatchesAnyProtectionComponent(nullptr), std::bad_function_call);
  EXPECT_THROW(MatchesProtectionOrAnyComponent(nullptr), std::bad_function_call);
}

}  // namespace
