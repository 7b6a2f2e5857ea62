// The built-in default notification table as constant data, and its grouped form built once.
#include <product/common/notification_settings.h>

#include <cstddef>
#include <vector>

namespace {

// One record of the flat table. It holds no position of its events: a record's events are simply
// the next eventCount pairs of kEvents, so both arrays must keep the same order. The marks such as
// 0/1 beside the pairs are comments that nothing checks.
struct DefaultSeverityRow {
  tDWORD componentId;
  tDWORD severity;
  tDWORD eventCount;
};

// clang-format off
// Severity records in table order: {component id, severity, event count}.
constexpr DefaultSeverityRow kSeverityRows[] = {
    {0, 1, 5}, {0, 2, 1}, {0, 3, 20}, {0, 4, 15}, {1, 1, 4}, {1, 3, 8}, {1, 4, 13}, {2, 1, 3}, {2, 3, 3}, {2, 4, 12},
    {4, 1, 5}, {4, 3, 1}, {4, 4, 9}, {11, 1, 4}, {11, 3, 7}, {11, 4, 16}, {12, 1, 4}, {12, 3, 1}, {12, 4, 7},
    {16, 1, 1}, {16, 4, 1}, {7, 1, 1}, {32, 1, 2}, {32, 2, 1}, {32, 3, 2}, {32, 4, 3}, {33, 1, 1}, {33, 3, 2},
    {33, 4, 1}, {34, 1, 1}, {34, 3, 1}, {34, 4, 1}, {128, 1, 4}, {128, 3, 8}, {128, 4, 13}, {129, 1, 10}, {129, 3, 1},
    {129, 4, 12}, {37, 1, 1}, {37, 3, 1}, {37, 4, 1}, {40, 1, 3}, {40, 3, 4}, {40, 4, 7}, {41, 1, 3}, {41, 3, 3},
    {41, 4, 7}, {41, 2, 1}, {48, 4, 2}, {48, 2, 1}, {49, 1, 3}, {49, 3, 3}, {49, 4, 6},
};

// The (event id, flags) pairs of the severity records above, each record from a new line.
constexpr DefaultNotificationEvent kEvents[] = {
    /* 0/1 */ {206, 1}, {209, 1}, {231, 1}, {252, 1}, {254, 1},
    /* 0/2 */ {212, 1},
    /* 0/3 */ {210, 1}, {211, 1}, {214, 1}, {215, 1}, {216, 1}, {219, 3}, {222, 1}, {224, 1}, {225, 3}, {232, 1},
              {233, 1}, {235, 1}, {239, 1}, {242, 1}, {243, 1}, {244, 1}, {245, 1}, {247, 1}, {248, 0}, {250, 3},
    /* 0/4 */ {213, 1}, {217, 3}, {220, 1}, {218, 3}, {221, 1}, {223, 1}, {236, 1}, {237, 1}, {238, 1}, {240, 1},
              {241, 1}, {246, 1}, {249, 1}, {251, 0}, {253, 1},
    /* 1/1 */ {302, 3}, {312, 1}, {313, 1}, {317, 3},
    /* 1/3 */ {305, 1}, {310, 1}, {314, 1}, {334, 0}, {320, 1}, {321, 1}, {323, 1}, {324, 1},
    /* 1/4 */ {301, 0}, {306, 1}, {307, 1}, {308, 1}, {315, 0}, {318, 0}, {319, 0}, {327, 1}, {322, 1}, {332, 1},
              {333, 1}, {303, 1}, {335, 1},
    /* 2/1 */ {302, 3}, {312, 1}, {317, 3},
    /* 2/3 */ {314, 1}, {334, 0}, {321, 1},
    /* 2/4 */ {301, 0}, {306, 1}, {307, 1}, {308, 1}, {318, 0}, {319, 0}, {329, 1}, {332, 1}, {322, 1}, {333, 1},
              {303, 1}, {335, 1},
    /* 4/1 */ {302, 3}, {317, 3}, {331, 1}, {1201, 7}, {1211, 7},
    /* 4/3 */ {321, 1},
    /* 4/4 */ {301, 0}, {318, 0}, {319, 0}, {330, 0}, {332, 1}, {322, 1}, {303, 1}, {335, 1}, {336, 1},
    /* 11/1 */ {302, 3}, {312, 1}, {313, 1}, {317, 1},
    /* 11/3 */ {310, 1}, {314, 1}, {334, 0}, {320, 1}, {321, 1}, {323, 1}, {324, 1},
    /* 11/4 */ {307, 1}, {306, 1}, {301, 0}, {308, 1}, {315, 0}, {318, 0}, {319, 0}, {327, 1}, {332, 1}, {322, 1},
              {333, 1}, {303, 1}, {335, 1}, {401, 1}, {402, 1}, {403, 1},
    /* 12/1 */ {460, 1}, {452, 1}, {461, 1}, {453, 1},
    /* 12/3 */ {455, 1},
    /* 12/4 */ {307, 1}, {330, 0}, {457, 1}, {458, 1}, {459, 1}, {329, 1}, {303, 1},
    /* 16/1 */ {602, 1},
    /* 16/4 */ {601, 1},
    /* 7/1 */ {651, 1},
    /* 32/1 */ {702, 5}, {710, 1},
    /* 32/2 */ {707, 1},
    /* 32/3 */ {708, 1}, {711, 1},
    /* 32/4 */ {701, 0}, {703, 1}, {704, 1},
    /* 33/1 */ {752, 1},
    /* 33/3 */ {753, 1}, {754, 1},
    /* 33/4 */ {751, 0},
    /* 34/1 */ {802, 7},
    /* 34/3 */ {803, 7},
    /* 34/4 */ {801, 0},
    /* 128/1 */ {302, 3}, {312, 1}, {313, 1}, {317, 1},
    /* 128/3 */ {305, 1}, {310, 1}, {314, 1}, {334, 0}, {320, 1}, {321, 1}, {323, 1}, {324, 1},
    /* 128/4 */ {301, 0}, {306, 1}, {307, 1}, {308, 1}, {315, 0}, {318, 0}, {319, 0}, {327, 1}, {332, 1}, {322, 1},
              {333, 1}, {303, 1}, {335, 1},
    /* 129/1 */ {1011, 1}, {1012, 1}, {1014, 1}, {1015, 1}, {1017, 1}, {1018, 1}, {1019, 1}, {1021, 1}, {1023, 1},
              {101, 3},
    /* 129/3 */ {1016, 1},
    /* 129/4 */ {1001, 1}, {1003, 1}, {1004, 1}, {1005, 1}, {1006, 1}, {1007, 1}, {1008, 1}, {1009, 1}, {1010, 1},
              {1013, 1}, {1020, 1}, {1022, 1},
    /* 37/1 */ {1401, 0},
    /* 37/3 */ {1403, 0},
    /* 37/4 */ {1402, 0},
    /* 40/1 */ {1500, 1}, {1501, 1}, {1504, 1},
    /* 40/3 */ {1500, 1}, {1501, 1}, {1504, 1}, {1508, 1},
    /* 40/4 */ {1500, 1}, {1501, 1}, {1502, 1}, {1505, 1}, {1503, 1}, {1504, 1}, {1509, 1},
    /* 41/1 */ {1500, 1}, {1501, 1}, {1504, 1},
    /* 41/3 */ {1500, 1}, {1501, 1}, {1504, 1},
    /* 41/4 */ {1500, 1}, {1501, 1}, {1502, 1}, {1505, 1}, {1503, 1}, {1504, 1}, {1509, 1},
    /* 41/2 */ {1510, 1},
    /* 48/4 */ {1506, 1}, {1507, 1},
    /* 48/2 */ {1510, 1},
    /* 49/1 */ {302, 3}, {1511, 1}, {317, 3},
    /* 49/3 */ {314, 1}, {321, 1}, {1512, 1},
    /* 49/4 */ {301, 0}, {315, 0}, {318, 0}, {319, 0}, {322, 1}, {303, 1},
};
// clang-format on

// The table grouped into components; its spans point into the constant data above.
struct GroupedTable {
  // Owns the records that the spans in components view. A copy of this struct would have
  // components still pointing into the original's vector, so the one instance is used in place.
  std::vector<DefaultNotificationSeverity> severities;
  std::vector<DefaultNotificationComponent> components;

  // Works in two passes: first every severity record gets its slice of kEvents, then runs of
  // records with equal component id become components. The second pass starts only when severities
  // is complete, since a later push_back could move the elements its spans point to.
  GroupedTable() {
    severities.reserve(std::size(kSeverityRows));
    // Index in kEvents of the first pair not yet handed out.
    std::size_t next = 0;
    for (const DefaultSeverityRow& row : kSeverityRows) {
      // The first record {0, 1, 5} takes pairs 0 to 4, {0, 2, 1} takes pair 5, and {0, 3, 20}
      // takes pairs 6 to 25.
      severities.push_back({row.severity, std::span(kEvents).subspan(next, row.eventCount)});
      next += row.eventCount;
    }
    // A component's severity records stand together in the table.
    std::size_t first = 0;
    // Runs one step past the last record so that the final component is closed as well; the end
    // test comes first in the condition below and keeps that step from reading beyond the array.
    for (std::size_t i = 1; i <= std::size(kSeverityRows); ++i) {
      if (i == std::size(kSeverityRows) || kSeverityRows[i].componentId != kSeverityRows[first].componentId) {
        // Records 0 to 3 belong to component 0, so at i = 4 this adds a span of 4 from 0;
        // component 1 follows at i = 7 with a span of 3 from 4. An id that came back later in the
        // table would get a second entry.
        components.push_back({kSeverityRows[first].componentId, std::span(severities).subspan(first, i - first)});
        first = i;
      }
    }
  }
};

constexpr std::size_t CountedEvents() {
  std::size_t total = 0;
  for (const DefaultSeverityRow& row : kSeverityRows) total += row.eventCount;
  return total;
}
// Stops the build when a pair is added without raising its record's count; otherwise the slices
// would shift or run past the array. Only the totals are compared, so a pair moved between records
// needs both counts changed by hand.
static_assert(CountedEvents() == std::size(kEvents), "every severity record counts its events");

}  // namespace

std::span<const DefaultNotificationComponent> DefaultNotificationTable() {
  // Built on the first call and kept until the program ends, so the returned span may be held; the
  // language makes concurrent first calls wait for one construction.
  static const GroupedTable table;
  return table.components;
}
